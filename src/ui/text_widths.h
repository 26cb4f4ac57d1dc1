#pragma once

// Widths of many short texts in one font. Latin-1 characters are measured once
// each and summed, which spares shaping thousands of labels; texts with other
// characters, which may need real shaping, are measured whole.

#include <QFont>
#include <QFontMetricsF>

#include <array>

namespace ui {

class TextWidths {
 public:
  explicit TextWidths(const QFont& font) : metrics_(font) {}

  qreal of(const QString& text);
  const QFontMetricsF& metrics() const { return metrics_; }

 private:
  QFontMetricsF metrics_;
  std::array<qreal, 256> latin1_{};
  std::array<bool, 256> measured_{};
};

}  // namespace ui
