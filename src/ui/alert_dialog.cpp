/*
 * Lays out and paints a centred alert card with a title, a message and one action button. Changes
 * of title, message or font go through layoutSurface(), which measures the texts, sizes the card
 * around them and places the button; paintSurface() then draws from those stored rectangles. The
 * static show() builds an alert, opens it and has it delete itself once closed.
 */
#include "ui/alert_dialog.h"

#include <QAccessible>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <utility>

#include "ui/flat_text_button.h"
#include "ui/painting.h"

namespace ui {

namespace {
constexpr int cardWidth = 270;
constexpr qreal cardRadius = 14;
constexpr int textMarginTop = 20;
constexpr int textMarginSide = 16;
constexpr int titleMessageGap = 4;
constexpr int textMarginBottom = 20;
constexpr int actionHeight = 44;
// Space left on each side of the button inside its strip: 44 px of strip leave a button 36 px
// high.
constexpr int actionInset = 4;
constexpr int titlePixelSize = 17;
constexpr int messagePixelSize = 13;
constexpr int actionPixelSize = 17;
const QColor cardColor = argb(0xFFFFFFFF);
const QColor textColor = argb(0xFF000000);
const QColor hairlineColor = argb(0x4D3C3C43);
const QColor destructiveColor = argb(0xFFFF3B30);
const QColor plainActionColor = argb(0xFF007AFF);
constexpr int textFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
// 270 - 2 * 16 = 238 px, used both for measuring and for painting, so that lines wrap alike in
// both.
constexpr int textWidth = cardWidth - 2 * textMarginSide;

// Word wrap never breaks a word, so one wider than the card (a file's path on
// Windows, say) would run past both sides and be cut off there. Such a word
// may break after any of its letters: a zero-width space follows each.
QString wrappable(const QString& text, const QFontMetrics& metrics) {
  QStringList words = text.split(QChar(' '));
  for (QString& word : words) {
    // Words that fit stay whole, so ordinary text still wraps at its spaces alone.
    if (metrics.horizontalAdvance(word) <= textWidth) continue;
    QString breakable;
    // Grapheme boundaries keep a letter together with its combining accents, and a joined emoji in
    // one piece.
    QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, word);
    qsizetype start = 0;
    // The finder returns -1 past the end, which ends the loop; "abc" gives the boundaries 1, 2 and
    // 3.
    for (qsizetype end = letters.toNextBoundary(); end > 0; end = letters.toNextBoundary()) {
      breakable += word.mid(start, end - start) + QChar(0x200B);
      start = end;
    }
    word = breakable;
  }
  return words.join(QChar(' '));
}
}  // namespace

AlertDialog::AlertDialog(QWidget* anyWidgetInWindow)
    : WindowOverlay(anyWidgetInWindow), action_(new FlatTextButton({}, this)) {
  QFont actionFont = font();
  actionFont.setPixelSize(actionPixelSize);
  action_->setFont(actionFont);
  // The card's radius less the inset, 14 - 4 = 10, keeps the button's corners concentric with the
  // card's.
  action_->setCornerRadius(cardRadius - actionInset);
  action_->setTextColor(destructiveColor);
  connect(action_, &FlatTextButton::clicked, this, &WindowOverlay::close);
}

QFuture<void> AlertDialog::show(QWidget* anyWidgetInWindow, const QString& title,
                                const QString& message, const QString& actionText,
                                bool destructive) {
  auto* alert = new AlertDialog(anyWidgetInWindow);
  alert->setTitle(title);
  alert->setMessage(message);
  alert->setActionText(actionText);
  alert->setDestructive(destructive);
  // Connected before open(), so that closing always finds it. deleteLater waits for the event
  // loop, because the signal comes from the alert itself.
  connect(alert, &WindowOverlay::closed, alert, &QObject::deleteLater);
  return alert->open();
}

void AlertDialog::setTitle(const QString& title) {
  title_ = title;
  layoutSurface();
}

void AlertDialog::setMessage(const QString& message) {
  message_ = message;
  layoutSurface();
}

// No new layout is needed: the button's geometry does not depend on its text.
void AlertDialog::setActionText(const QString& text) { action_->setText(text); }

QString AlertDialog::actionText() const { return action_->text(); }

void AlertDialog::setDestructive(bool destructive) {
  destructive_ = destructive;
  action_->setTextColor(destructive ? destructiveColor : plainActionColor);
}

QFont AlertDialog::titleFont() const {
  QFont titleFont = font();
  titleFont.setPixelSize(titlePixelSize);
  titleFont.setBold(true);
  return titleFont;
}

QFont AlertDialog::messageFont() const {
  QFont messageFont = font();
  messageFont.setPixelSize(messagePixelSize);
  return messageFont;
}

// `top` within the card.
AlertDialog::LaidOutText AlertDialog::layOut(const QFont& font, const QString& text, int top) {
  // A zero-height rectangle at `top` has its bottom() at top - 1, so the caller's bottom() + 1
  // gives `top` back and an empty text takes no room.
  if (text.isEmpty()) return {{}, QRect(textMarginSide, top, textWidth, 0)};
  const QFontMetrics metrics(font);
  QString breakable = wrappable(text, metrics);
  // The given height of 0 does not limit the result: boundingRect grows downwards as the text
  // wraps within the width.
  const int height = metrics.boundingRect(QRect(0, 0, textWidth, 0), textFlags, breakable).height();
  return {std::move(breakable), QRect(textMarginSide, top, textWidth, height)};
}

// Works in card coordinates first, since the card's height, and so its centred position, is known
// only after both texts are measured. With a title 20 px high and a message 32 px high, the title
// starts at 20, the message at 20 + 20 + 4 = 44, and the card is 76 + 20 + 44 = 140 px high.
void AlertDialog::layoutSurface() {
  titleText_ = layOut(titleFont(), title_, textMarginTop);
  // The gap separates two texts; with either one missing it would just be extra margin.
  const int gap = title_.isEmpty() || message_.isEmpty() ? 0 : titleMessageGap;
  messageText_ = layOut(messageFont(), message_, titleText_.rect.bottom() + 1 + gap);
  const int cardHeight = messageText_.rect.bottom() + 1 + textMarginBottom + actionHeight;
  card_ = QRect(0, 0, cardWidth, cardHeight);
  card_.moveCenter(rect().center());
  // From here on the rectangles are in the overlay's coordinates, as painting and messageRect()
  // use them.
  titleText_.rect.translate(card_.topLeft());
  messageText_.rect.translate(card_.topLeft());
  action_->setGeometry(card_.left() + actionInset, card_.bottom() + 1 - actionHeight + actionInset,
                       cardWidth - 2 * actionInset, actionHeight - 2 * actionInset);
  update();
}

void AlertDialog::paintSurface(QPainter& painter) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(cardColor);
  painter.drawRoundedRect(QRectF(card_), cardRadius, cardRadius);

  painter.setPen(textColor);
  painter.setFont(titleFont());
  painter.drawText(titleText_.rect, textFlags, titleText_.wrappable);
  painter.setFont(messageFont());
  painter.drawText(messageText_.rect, textFlags, messageText_.wrappable);

  // QRect::bottom() is one less than the true edge, hence the + 1 here and for the right end
  // below.
  const qreal hairlineY = card_.bottom() + 1 - actionHeight;
  // One device pixel: 0.5 at a ratio of 2. Drawing it half its width higher puts its lower edge
  // exactly on the top of the button's strip.
  const qreal hairlineWidth = 1.0 / devicePixelRatioF();
  painter.setPen(QPen(hairlineColor, hairlineWidth));
  painter.drawLine(QPointF(card_.left(), hairlineY - hairlineWidth / 2),
                   QPointF(card_.right() + 1, hairlineY - hairlineWidth / 2));
}

// Screen readers announce an alert when it opens.
void AlertDialog::showEvent(QShowEvent* event) {
  WindowOverlay::showEvent(event);
  QAccessibleEvent alert(this, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
}

void AlertDialog::changeEvent(QEvent* event) {
  // The title and message fonts derive from font(), so the heights measured earlier no longer
  // hold.
  if (event->type() == QEvent::FontChange) layoutSurface();
  WindowOverlay::changeEvent(event);
}

}  // namespace ui
