// The default data set: pictures, drawings and the module, each made from code.
#pragma once

#include <string>

#include "formats/formats.h"

namespace velq::makedata {

using namespace velq::formats;

// Writes one file of the data set or ends the program with a message: a half-written data set
// is no use.
void saveFile(const std::string& path, const Bytes& bytes);

void makePictures(const std::string& dir);
void makeDrawings(const std::string& dir);
void makeModule(const std::string& dir);

} // namespace velq::makedata
