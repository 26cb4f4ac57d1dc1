/*
 * Serves ranges of a read-only text and reports an empty selection and no attributes.
 */
#include "ui/accessibility/accessible_shown_text.h"

#include <algorithm>

namespace ui {

QString AccessibleShownText::text(int startOffset, int endOffset) const {
  const QString whole = shownText();
  const auto size = static_cast<int>(whole.size());
  const int start = std::clamp(startOffset, 0, size);
  // A negative end means up to the end: for "Weekly", (2, -1) gives "ekly", while (4, 2) gives an
  // empty text.
  const int end = endOffset < 0 ? size : std::clamp(endOffset, start, size);
  return whole.mid(start, end - start);
}

void AccessibleShownText::selection(int, int* startOffset, int* endOffset) const {
  *startOffset = 0;
  *endOffset = 0;
}

QString AccessibleShownText::attributes(int offset, int* startOffset, int* endOffset) const {
  *startOffset = offset;
  *endOffset = offset;
  return {};
}

}  // namespace ui
