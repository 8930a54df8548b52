// The text commands of the simulated adapter's control (socket, qzctl,
// QzSim_Command): one line in, the reply out.
#pragma once

#include <string>

namespace qzsim {

class Adapter;

// A whole number in [min, max] (decimal, 0x hex or 0 octal), nothing after it.
bool ReadNumber(const char* text, long min, long max, long* out);

// Runs one command line on the adapter; `ok` tells whether it was
// understood and done.
std::string RunCommand(Adapter& adapter, const std::string& line, bool* ok);

}  // namespace qzsim
