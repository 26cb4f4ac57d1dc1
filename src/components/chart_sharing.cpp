/*
 * Offers the chart as a picture grabbed from the widget, or as a table built from the state's
 * shown points. Copies go straight to the clipboard; for files the bytes are prepared first, then
 * a non-blocking save dialog opens and its answer triggers the write. A picture that cannot be
 * encoded, or a file that cannot be written, ends in fail(), which hands the message to the state.
 * Both references must outlive this object; being the chart's child settles that for the chart.
 */
#include "components/chart_sharing.h"

#include "components/consultaOperadoresState.h"
#include "components/points_table.h"
#include "backend/app_error.h"
#include "ui/stacked_bar_chart.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

QString suggestedPath(QStandardPaths::StandardLocation folder, const QString& fileName) {
  return QDir(QStandardPaths::writableLocation(folder)).filePath(fileName);
}

}  // namespace

ChartSharing::ChartSharing(ui::StackedBarChart& chart, consultaOperadoresState& state)
    : QObject(&chart), chart_(chart), state_(state) {
  const auto add = [this](const QString& text, void (ChartSharing::*run)()) {
    auto* action = new QAction(text, this);
    connect(action, &QAction::triggered, this, run);
    return action;
  };
  copyImage_ = add(QStringLiteral("Copiar imagen"), &ChartSharing::copyImage);
  saveImage_ = add(QStringLiteral("Guardar imagen…"), &ChartSharing::saveImage);
  copyData_ = add(QStringLiteral("Copiar datos"), &ChartSharing::copyData);
  exportCsv_ = add(QStringLiteral("Exportar CSV…"), &ChartSharing::exportCsv);
  render();
}

QList<QAction*> ChartSharing::actions() const { return {copyImage_, saveImage_, copyData_, exportCsv_}; }

void ChartSharing::render() {
  // Every render comes here: the table itself is built only when used.
  const bool shown = hasShownPoints(state_);
  for (QAction* action : actions()) action->setEnabled(shown);
}

void ChartSharing::copyImage() { QGuiApplication::clipboard()->setPixmap(chart_.grab()); }

void ChartSharing::saveImage() {
  const auto shown = shownPoints(state_);
  if (!shown) return;
  // The picture as it is now, whatever arrives while the dialog is open.
  QByteArray png;
  QBuffer buffer(&png);
  // The buffer needs no open() here, because Qt's image writer opens a closed device itself.
  if (!chart_.grab().save(&buffer, "PNG")) return fail(QStringLiteral("No se pudo generar la imagen de la gráfica"));
  askForFile(QStringLiteral("Guardar imagen"),
             suggestedPath(QStandardPaths::PicturesLocation, shown->fileName(QStringLiteral("png"))),
             QStringLiteral("Imagen PNG (*.png)"),
             [this, png](const QString& path) { writeFile(path, png, QStringLiteral("la imagen")); });
}

void ChartSharing::copyData() {
  const auto shown = shownPoints(state_);
  if (!shown) return;
  // The clipboard takes ownership of this object. It carries two formats so that the program
  // pasted into can pick the table or the plain text.
  auto* data = new QMimeData;
  data->setText(tabSeparated(shown->table));
  data->setHtml(htmlTable(shown->table));
  QGuiApplication::clipboard()->setMimeData(data);
}

void ChartSharing::exportCsv() {
  const auto shown = shownPoints(state_);
  if (!shown) return;
  const QByteArray csv = csvWithBom(shown->table);
  askForFile(QStringLiteral("Exportar CSV"),
             suggestedPath(QStandardPaths::DocumentsLocation, shown->fileName(QStringLiteral("csv"))),
             QStringLiteral("CSV (*.csv)"),
             [this, csv](const QString& path) { writeFile(path, csv, QStringLiteral("el CSV")); });
}

void ChartSharing::askForFile(const QString& title, const QString& suggested, const QString& filter,
                              const std::function<void(const QString& path)>& write) {
  // One dialog at a time: the older one closes, deletes itself and writes nothing.
  if (saveDialog_) saveDialog_->close();
  saveDialog_ = new QFileDialog(chart_.window(), title, suggested, filter);
  saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
  saveDialog_->setDefaultSuffix(QFileInfo(suggested).suffix());
  saveDialog_->setAttribute(Qt::WA_DeleteOnClose);
  // Cancelling emits no fileSelected, so the prepared bytes are then simply dropped.
  connect(saveDialog_, &QFileDialog::fileSelected, this, write);
  saveDialog_->open();
}

void ChartSharing::writeFile(const QString& path, const QByteArray& contents, const QString& what) {
  QSaveFile file(path);
  // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure at
  // any of the three steps leaves an existing file as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit()) {
    fail(QStringLiteral("No se pudo guardar %1 en %2: %3")
             .arg(what, QDir::toNativeSeparators(path), file.errorString()));
  }
}

void ChartSharing::fail(const QString& message) {
  const AppError error(message);
  state_.muestraError(error.text(), error.traceText());
}
