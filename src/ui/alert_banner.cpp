/*
 * Styles a label as a coloured banner and raises an accessibility alert on request.
 */
#include "ui/alert_banner.h"

#include <QAccessible>

namespace ui {

AlertBanner::AlertBanner(QWidget* parent) : QLabel(parent) { setBannerColor(QColor(0xB7, 0x1C, 0x1C)); }

void AlertBanner::setBannerColor(const QColor& color) {
  // This replaces the whole style sheet; name() gives #rrggbb, which drops any alpha.
  setStyleSheet(QStringLiteral("color: white; background: %1; padding: 6px 12px;").arg(color.name()));
}

void AlertBanner::announce() {
  QAccessibleEvent alert(this, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
}

}  // namespace ui
