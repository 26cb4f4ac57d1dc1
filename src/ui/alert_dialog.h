#pragma once

#include <QFuture>
#include <QRect>
#include <QString>

#include "ui/window_overlay.h"

namespace ui {

class FlatTextButton;

// An alert in the iOS style over a whole window: a centred rounded card with a
// bold title, the message, a hairline and one action button. The action, a
// click on the dimmed area and Esc all close it. Alerts opened while others
// show stack on top of them.
class AlertDialog : public WindowOverlay {
  Q_OBJECT

 public:
  explicit AlertDialog(QWidget* anyWidgetInWindow);

  // Opens an alert that deletes itself once closed; the future completes then.
  static QFuture<void> show(QWidget* anyWidgetInWindow, const QString& title,
                            const QString& message, const QString& actionText,
                            bool destructive = true);
  using QWidget::show;

  void setTitle(const QString& title);
  QString title() const { return title_; }
  void setMessage(const QString& message);
  QString message() const { return message_; }
  void setActionText(const QString& text);
  QString actionText() const;
  // Destructive actions show red text; the others the usual blue.
  void setDestructive(bool destructive);
  bool isDestructive() const { return destructive_; }

  FlatTextButton* actionButton() const { return action_; }
  QRect cardRect() const { return card_; }
  QRect messageRect() const { return messageText_.rect; }

 protected:
  QRect surfaceRect() const override { return card_; }
  void layoutSurface() override;
  void paintSurface(QPainter& painter) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // A text as painted: with its break opportunities, in its place.
  struct LaidOutText {
    QString wrappable;
    QRect rect;
  };

  QFont titleFont() const;
  QFont messageFont() const;
  static LaidOutText layOut(const QFont& font, const QString& text, int top);

  QString title_;
  QString message_;
  // Made by layoutSurface, which every change of text, font or size runs.
  LaidOutText titleText_;
  LaidOutText messageText_;
  bool destructive_ = true;
  FlatTextButton* action_;
  QRect card_;
};

}  // namespace ui
