// Start and stop of the project library. A program calls Initialize once
// before any other library call and Terminate once at its end, whether or not
// Initialize succeeded.
#pragma once

namespace Quaymark {

// Brings up the media core beneath the library and the output presets; false
// when the core cannot be started or the preset manager cannot be initialised.
bool Initialize();
// Saves the output presets and takes everything down again; always true.
bool Terminate();

} // namespace Quaymark
