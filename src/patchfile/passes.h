// The patch-file passes of a run: the copy of the kept patches at the start,
// the two information records and the final join at the end.
#pragma once

#include <cstdio>
#include <string>

#include "common/version.h"
#include "patchfile/patch_file_reader.h"
#include "patchfile/patch_writer.h"
#include "platform/files.h"
#include "script/script_reader.h"

namespace zolk {

// Copies every patch of the existing file except tiledata patches (rebuilt by
// the tiledata pass) and the information records of an earlier run.
void CopyKeptPatches(PatchFileReader* verdata, PatchWriter* writer, std::FILE* console);

// Adds the "ZOLk" and "INFO" records from the SCRIPTINFO section and the mode.
void AddInformationRecords(ScriptReader* script, PatchWriter* writer, bool server);

// The text of the first information record, without its zero byte.
std::string InformationText(const std::string& name, const std::string& creator,
                            const std::string& email);

// Appends the data stream `data_name`, which must hold exactly the
// `data_size` bytes written to it, to `out` (which holds the index); forces
// it to disk and renames it to `output_name`, replacing an older file; then
// deletes the data stream.
void JoinAndRename(const std::string& data_name, std::uint64_t data_size, OutputFile* out,
                   const std::string& out_name, const std::string& output_name);

}  // namespace zolk
