#pragma once

#include <QFileDialog>
#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QByteArray;
class QString;
class consultaOperadoresState;

namespace ui {
class StackedBarChart;
}

// The chart's context menu: the chart as a picture and the shown figures as
// a table, to the clipboard or to a file chosen in the system's dialog.
// Failures go to the dashboard's error handler.
class ChartSharing : public QObject {
  Q_OBJECT

 public:
  ChartSharing(ui::StackedBarChart& chart, consultaOperadoresState& state);

  // The entries work only while there are points on screen.
  void render();

  QList<QAction*> actions() const;
  // The save dialog being shown, if any.
  QFileDialog* saveDialog() const { return saveDialog_.data(); }

 private:
  void copyImage();
  void saveImage();
  void copyData();
  void exportCsv();
  void askForFile(const QString& title, const QString& suggestedPath, const QString& filter,
                  const std::function<void(const QString& path)>& write);
  void writeFile(const QString& path, const QByteArray& contents, const QString& what);
  void fail(const QString& message);

  ui::StackedBarChart& chart_;
  consultaOperadoresState& state_;
  QAction* copyImage_ = nullptr;
  QAction* saveImage_ = nullptr;
  QAction* copyData_ = nullptr;
  QAction* exportCsv_ = nullptr;
  QPointer<QFileDialog> saveDialog_;
};
