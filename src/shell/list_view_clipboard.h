#pragma once

namespace qmx {

class TSmartListView;

// Puts the selected rows on the clipboard, one line each with the caption and the sub-items
// separated by tabs, and deselects them. Without a selection the clipboard is left alone.
void listViewToClipboard(TSmartListView& view);

}  // namespace qmx
