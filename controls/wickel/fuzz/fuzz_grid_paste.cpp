// Arbitrary text pasted into a grid with read-only cells: read-only cells keep
// their text, the grid keeps its size, and what a copy of the result gives
// pastes back into the same cells of a twin grid.
#include "grid/grid_core.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Eight rows and six columns with one header row and column; every third
// cell is read-only with a text of its own.
void Prepare(CGridCore& grid)
{
    for (int r = 0; r < grid.GetRowCount(); ++r)
        for (int c = 0; c < grid.GetColumnCount(); ++c)
            if ((r * 7 + c) % 3 == 0) {
                grid.SetCellText(r, c, L"locked");
                grid.SetCellState(r, c, GVIS_READONLY);
            }
    grid.SetCellState(1, 1, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One byte a character: the paste's rules are all about tabs and line feeds.
    const CString text(std::wstring(data, data + size));
    CGridCore grid(8, 6, 1, 1);
    Prepare(grid);
    if (!grid.PasteText(1, 1, text))
        __builtin_trap(); // an editable target always takes the paste
    if (grid.GetRowCount() != 8 || grid.GetColumnCount() != 6)
        __builtin_trap();
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 6; ++c)
            if ((grid.GetCellState(r, c) & GVIS_READONLY) && grid.GetDisplayText(r, c) != L"locked")
                __builtin_trap();

    grid.SelectAllCells();
    const CString copied = grid.CopySelectionText();
    CGridCore twin(8, 6, 1, 1);
    Prepare(twin);
    twin.PasteText(1, 1, copied);
    for (int r = 1; r < 8; ++r)
        for (int c = 1; c < 6; ++c)
            if (twin.GetDisplayText(r, c) != grid.GetDisplayText(r, c))
                __builtin_trap();
    return 0;
}
