#pragma once

#include <QWidget>

#include <array>

class consultaOperadoresState;
class QLineEdit;
class QLabel;

namespace ui {
class FlatTextButton;
}

// The content of the goals panel: three goal texts, "Cancelar" and
// "Guardar". It keeps nothing of its own: the texts live in the dashboard's
// state, and render() shows them as they are there.
class GoalsEditor : public QWidget {
  Q_OBJECT

 public:
  explicit GoalsEditor(consultaOperadoresState& state, QWidget* parent = nullptr);

  // The title shown at the top, which also names the panel that holds the editor.
  static QString heading() { return QStringLiteral("Configura metas"); }

  void render();

  QLineEdit* field(int index) const { return fields_.at(static_cast<std::size_t>(index)); }
  ui::FlatTextButton* cancelButton() const { return cancel_; }
  ui::FlatTextButton* saveButton() const { return save_; }

  QSize sizeHint() const override;

 signals:
  void cancelRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void bindField(int index);
  void sizeTable();

  consultaOperadoresState& state_;
  QWidget* table_ = nullptr;
  std::array<QLabel*, 3> labels_{};
  std::array<QLineEdit*, 3> fields_{};
  ui::FlatTextButton* cancel_ = nullptr;
  ui::FlatTextButton* save_ = nullptr;
};
