/*
 * Gives callers an empty definition to link against on Linux.
 */
#include "screen_reader_presence.h"

namespace widgettest {

void announceScreenReader() {}

}  // namespace widgettest
