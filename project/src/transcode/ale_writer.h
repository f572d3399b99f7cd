// The three writers of an ALE file: heading, column section and one data row.
#pragma once

#include <quaymark/transcode_item.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <cstdio>

namespace Quaymark {

void WriteALEHeading(FILE* file, std::int32_t videoFormat);
void WriteALEColumnSection(FILE* file);
// One row of fourteen columns and a closing tab; the caller ends the line.
void WriteALEDataRow(FILE* file, boost::shared_ptr<QZTranscode> transcode);

} // namespace Quaymark
