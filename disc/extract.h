// Extraction of every file of a disc image's ISO 9660 file system into a host
// folder: the recompiler tool's "extract" command.
#pragma once

#include <string>

// Unlike the rest of disc/, it answers an exit status, as it is the whole of a
// command: 0 on success; 1 after a message on standard error. Progress and the
// summary go to standard output.
int extract_disc(const std::string& disc_path, const std::string& out_dir);
