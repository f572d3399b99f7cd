// How a colour is shown as numbers: one 32-bit display-mode word names the
// colour model, the numeric range of each channel group and whether the
// readout is visible. The controls keep the word; these functions pack and
// read it, convert channels, format colour text and drive the mode menu.
#pragma once

#include <platform/guid.h>
#include <platform/wintypes.h>

class qbILColor;
class QMenu;

// The property that holds the word, as the control library's colour chips name it.
// {ACBCF6A0-7AFA-494B-AEED-7787BF91A58B}
DEFINE_GUID(KQCHIPPROP_DisplayMode, 0xACBCF6A0, 0x7AFA, 0x494B, 0xAE, 0xED, 0x77, 0x87, 0xBF, 0x91, 0xA5, 0x8B);

namespace KQColorDisplayMode {

enum Mode : LONG { RGB = 0, HSV = 1, HSL = 2, YCC601 = 3, YCC709 = 4 };

// Numeric ranges a channel group may be shown in.
enum Format : LONG {
    Normalized = 0,
    Percent = 1,
    Degrees = 2,
    Graphics8 = 3,
    VideoLuma8 = 4,
    VideoChroma8 = 5,
    Graphics10 = 6,
    VideoLuma10 = 7,
    VideoChroma10 = 8,
    Graphics16 = 9,
    VideoLuma16 = 10,
    VideoChroma16 = 11,
    Millivolts = 12,
    IRE = 13,
    ChromaNormalized = 14,
    ChromaPercent = 15,
};

// Shifts of the format fields in the word.
constexpr int kShiftRGB = 27;
constexpr int kShiftHue = 23;
constexpr int kShiftSatValue = 19;
constexpr int kShiftLuma = 15;
constexpr int kShiftChroma = 11;
constexpr int kShiftAlpha = 7;

constexpr LONG kDefaultMode = 0x00007000; // RGB, chroma normalised decimal, hidden

void SetMode(LONG model, LONG& word);
LONG GetMode(LONG word);
bool IsMode(LONG model, LONG word);

LONG GetModeChannelFormat(int shift, LONG word);
// Leaves the word as it is when the format is not allowed for that field.
void SetModeChannelFormat(int shift, LONG format, LONG& word);
LONG GetChannelFormat(int channel, LONG word);
bool IsFormatInteger(LONG format);
// Whether every format field holds a format allowed for it.
bool IsValidMode(LONG word);

// Linear, unclamped maps between 0..1 and a format's range. The IRE range
// follows the current project's video configuration.
double ConvertToFormat(double x, LONG format);
double ConvertFromFormat(double value, LONG format);

double GetChannelValue(const qbILColor& colour, int channel, LONG word);
void SetChannelValue(double value, qbILColor& colour, int channel, LONG word);

void SetVisibility(bool visible, LONG& word);
bool GetVisibility(LONG word);

// Colour text: channels 0-2 (noAlpha) or 0-3 with labels joined by the
// separator (null: none), or one channel with or without its label. The text
// is cut to capacity - 1 characters and terminated; false for a null buffer
// or a capacity of 0, with nothing written.
bool GetColorString(wchar_t* buffer, int capacity, const qbILColor& colour, LONG word, bool noAlpha,
                    const wchar_t* separator, int decimals);
bool GetColorString(wchar_t* buffer, int capacity, const qbILColor& colour, LONG word, int channel, int decimals,
                    int showLabel);
// The channel's label; false with nothing written for a null buffer or a
// capacity below 8 characters.
bool GetModeIndicator(wchar_t* buffer, int capacity, LONG word, int channel);
// The property path under which controls keep the word; 0 below 80 characters.
int GetColorSpacePropertyName(wchar_t* buffer, int capacity);

// The mode menu. Command identifiers are base + offsets 32849..33113 and are
// carried as the actions' data. BuildMenu appends the whole tree to the parent
// as one sub-menu; CheckCurrentState marks a freshly built one (an invalid
// word marks the default); SetDisplayMode applies a chosen command and answers
// whether the command belongs to the tree.
bool BuildMenu(QMenu* parent, const wchar_t* title, UINT commandBase);
void CheckCurrentState(LONG word, QMenu* menu, UINT commandBase);
bool SetDisplayMode(LONG& word, UINT command, UINT commandBase);

} // namespace KQColorDisplayMode
