// The audio module's own handle (for its string table and registration) and
// the string resources its operators name themselves with.
#pragma once

#include <platform/com.h>
#include <platform/gdi.h>

namespace sonvar {

HINSTANCE ModuleInstance();

// Objects of the module alive, so that it is not unloaded under them.
void ObjectCreated();
void ObjectDestroyed();
long LiveObjects();

// The ambient "Set Automatic Key Mode" switch; `current` when it is not set or
// does not read as a Boolean.
BOOL AmbientAutoKeyMode(BOOL current);

enum : UINT {
    IDS_GAIN_NAME = 100,
    IDS_EQ_NAME = 200,
    IDS_EQ_GAIN = 201,
    IDS_EQ_Q = 202,
    IDS_EQ_FREQUENCY = 203,
    IDS_EQ_FILTER_TYPE = 204,
    IDS_EQ_OUTPUT_GAIN = 205,
    IDS_AUDIO_MIXER = 206,
    IDS_INSERT_EFFECT = 103,
    IDS_DELETE_EFFECT = 104,
    IDS_GAIN_PROPERTY = 3,
    IDS_FADE_NAME = 350,
    IDS_FADE_CURVE = 351,
    IDS_FADE_SLIDER = 352,
    IDS_PB_GAIN = 501,
    IDS_FREQUENCY_LABEL = 502,
    IDS_Q_LABEL = 503,
    IDS_FILTER_TYPE_LABEL = 504,
    IDS_OUTPUT_GAIN_LABEL = 505,
    IDS_PEAKING = 506,
    IDS_GAIN_VALUE = 507,
    IDS_UNITY = 510,
    IDS_SAVE_AUDIO_PRESET = 601,
    IDS_AUDIO_PLUGIN_EFFECT = 602,
    IDS_FILTER_HOST_NAME = 603,
    IDS_SAMPLE_RATE_CONVERSION = 604,
    // The renderer's other caption; 603 already names the filter host.
    IDS_WAVEFORM_GENERATION = 605,
    IDS_TB_HOST_NAME = 709,
    IDS_GENERAL = 2,
    IDS_EFFECTS_NOT_REGISTERED = 2463,
    IDS_INVERT_PHASE = 2464,
    IDS_INVERT_PHASE_LABEL = 2465,
    IDS_INPUT_MONITOR_NAME = 126,
    IDS_MIXER_NAME = 129,
    IDS_AUDIO_CACHE_NAME = 300,
    IDS_AUDIO_SOURCE_NAME = 600,
    IDS_LEVEL_METERS = 2467,
    IDS_OUTPUT_MONITOR_NAME = 2468,
    IDS_SURROUND_PANNER_NAME = 2469,
    // The audio control's texts.
    IDS_AUDIO_SETTING_UP = 32,
    IDS_AUDIO_PROCESSING = 33,
    IDS_AUDIO_FAILED = 52,
    IDS_HW_NOT_CONFIGURED = 53,
    IDS_HW_INIT_FAILED = 54,
};

} // namespace sonvar
