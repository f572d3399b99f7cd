// The texts of the HAL's error ids, as the error collection reports them.
#include <fennix/hw_control.h>

#include <iterator>

namespace fennix {
namespace {

// Maps the HAL's numeric error ids to display texts through one table indexed by position.
// ErrorString turns a 1-based id into an index, so the order of the entries is the id assignment,
// and inserting or removing a text in the middle renumbers everything after it. A new text
// therefore belongs at the end, together with a new count in the static_assert. Neighbouring
// literals with no comma between them join into one entry, as in the long memory and privilege
// messages. Ids 60 and 65 hold printf-style placeholders that the lookup hands out unfilled. The
// text for a lower HAL that could not be created stands at both id 2 and id 55, so a text does not
// identify its id.
const wchar_t* const kErrorStrings[] = {
    L"- The video hardware Stream Reader is having difficulty reading images.",
    L"- Lower Hal could not be created.",
    L"- Lower Hal could not be init.",
    L"- Can't decompress the sample.",
    L"- Stream reader don't exist.",
    L"- Time is beyond the playlist.",
    L"- Stream reader failed to compile the playlist.",
    L"- Stream reader failed to allocate memory.",
    L"- No resources available.",
    L"- Video output could not be stopped.",
    L"- Video output could not be started.",
    L"- Video output could not be initialized.",
    L"- Video output is not responding.",
    L"- The video hardware is having difficulty getting output buffers.\n  Please try again.",
    L"- Video output (Test for free buffers failed).",
    L"- Video output (Send buffer failed).",
    L"- Video output (Start of frame was not found).",
    L"- Video output (No status available).",
    L"- Capture input could not be stopped.",
    L"- Capture input could not be started.",
    L"- Capture output could not be stopped.",
    L"- Capture output could not be started.",
    L"- Capture output (Send buffer failed).",
    L"- Capture input (Timeout occured).",
    L"- Capture player stopped on node error.",
    L"- Default bitmap not loaded.",
    L"- Player could not render at specified time.",
    L"- There is not enough available memory to open the sequence you requested.\n  Please close any other "
    L"applications "
    L"that are open and try again.\n",
    L"- Your storage's bandwidth has been exceeded, playback has been stopped.\n  Please try again.\n",
    L"- Baseboard lost its vertical sync.",
    L"- USB port / Breakout box defect.",
    L"- The Baseboard has reported an error.",
    L"- Hardware catastrophic error.\n- Please exit the application and verify your hardware.",
    L"- The video hardware is having difficulty playing back your sequence.\n- There are no output buffers currently "
    L"available.\n  Please try again.",
    L"- The video hardware is having difficulty reading images.\n- Waiting time to get image expired.\n  Please try "
    L"again.",
    L"- The video hardware has reported invalid data in capture buffer.",
    L"- The video capture has dropped sample(s).",
    L"- The video driver can't report a valid start point.",
    L"- The video hardware can't allocate memory.",
    L"- The video hardware is having difficulty sending commands to its baseboard.",
    L"- Could not apply video format on video input.",
    L"- A rendering error occured during preload stage.",
    L"- The video abstract can't append the image to file.",
    L"- The video abstract can't read the image from file.",
    L"- An error occured while reading from file.",
    L"- An error occured while writing to file.",
    L"- The video hardware cannot be set to the selected video format\n",
    L"- Player could not render (unexpected workahead limit).",
    L"- Insufficient disk space. Operation could not be completed.",
    L"- An error occured while cleaning internal input graph's nodes.",
    L"- An error occured while cleaning internal output graph's nodes.",
    L"- The video hardware is having difficulty displaying images.",
    L"- The media file is corrupted.",
    L"- You do not have the user privileges required to run the video hardware. You must be added to the Windows "
    L"Administrators group, or if you are a Windows Power User, have an Administrator set the Increase Scheduling "
    L"Priority privilege. KQ will now exit.",
    L"- Lower Hal could not be created.",
    L"- Can't setup disk write node based graph.",
    L"- Can't write image to disk through node based graph.",
    L"- Can't setup disk read node based graph.",
    L"- Can't read image from disk through node based graph.",
    L"- The Plexo codec has detected an error (0x%X). The last few captured frames might be corrupted. We strongly "
    L"recommend that you do not keep this media.",
    L"- HW Codec error : setup failed",
    L"- HW Codec error : CRC error",
    L"- HW Codec error : Encoder error",
    L"- HW Codec error : Decoder error",
    L"- Node %s returned 0x%x while executing.",
    L"- An error occured while setting the viewer format.",
    L"- Can't setup one of the graph's node.",
};
// A lost comma would silently merge two texts and move each later id down by one; the count then
// drops to 66 and the build stops here. Swapped entries keep the count at 67 and pass, so their
// order has to be checked by hand.
static_assert(std::size(kErrorStrings) == 67);

} // namespace

// Id 1 gives element 0 and id 67 the last element, while 0 and 68 give null, which the caller has
// to expect. The pointer refers to static storage and must not be freed.
const wchar_t* ErrorString(UINT id)
{
    // The lower bound is tested first, so id - 1 cannot wrap around for id 0. UINT is unsigned: a
    // negative value converted on the way in arrives as a huge id and fails the upper bound.
    return id >= 1 && id <= std::size(kErrorStrings) ? kErrorStrings[id - 1] : nullptr;
}

} // namespace fennix
