#pragma once

#include "components/wall_choice.h"
#include "models/sucursalesModel.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QLineEdit;

namespace ui {
class FlatTextButton;
}

// The content of the "Modo pared" panel: a check box and a seconds field for
// each branch of the list, a check box for each filter, whether to open on
// the wall, "Cancelar" and "Iniciar".
class WallPanel : public QWidget {
  Q_OBJECT

 public:
  WallPanel(const QList<sucursales>& branchList, const WallChoice& initial, QWidget* parent = nullptr);

  static QString heading() { return QStringLiteral("Modo pared"); }

  QCheckBox* branchBox(int row) const { return branches_.at(row).box; }
  QLineEdit* secondsField(int row) const { return branches_.at(row).seconds; }
  QCheckBox* filterBox(int index) const { return filters_.at(index); }
  QCheckBox* startAtOpenBox() const { return startAtOpen_; }
  ui::FlatTextButton* cancelButton() const { return cancel_; }
  ui::FlatTextButton* startButton() const { return start_; }

  QSize sizeHint() const override;

 signals:
  void startRequested(const WallChoice& choice);
  // What keeps "Iniciar" from starting, for the "Aviso" dialog.
  void problemFound(const QString& message);
  void cancelRequested();

 private:
  struct BranchRow {
    QString code;
    QString name;
    QCheckBox* box = nullptr;
    QLineEdit* seconds = nullptr;
  };

  QWidget* buildBranchRows(const QList<sucursales>& branchList, const WallChoice& initial);
  QWidget* buildFilterRow(const WallChoice& initial);
  void start();

  QList<BranchRow> branches_;
  QList<QCheckBox*> filters_;
  QCheckBox* startAtOpen_ = nullptr;
  ui::FlatTextButton* cancel_ = nullptr;
  ui::FlatTextButton* start_ = nullptr;
};
