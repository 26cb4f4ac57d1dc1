#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

namespace ui {

// Hides the mouse cursor over the application after a time without input,
// and shows it again at the next move of the mouse, for as long as it is on:
// a screen on a wall has nobody pointing at it.
class IdleCursor : public QObject {
  Q_OBJECT

 public:
  explicit IdleCursor(std::chrono::milliseconds idle, QObject* parent = nullptr);
  ~IdleCursor() override;

  void setIdleTime(std::chrono::milliseconds idle) { idle_.setInterval(idle); }
  void setOn(bool on);
  bool isOn() const { return on_; }
  bool isHidden() const { return hidden_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void hide();
  void show();

  QTimer idle_;
  bool on_ = false;
  bool hidden_ = false;
};

}  // namespace ui
