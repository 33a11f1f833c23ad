// The patch-file passes of a run: the copy of the kept patches at the start,
// the two information records and the final join at the end.
#pragma once

#include <bitset>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/version.h"
#include "patchfile/patch_file_reader.h"
#include "patchfile/patch_writer.h"
#include "platform/files.h"
#include "script/script_reader.h"
#include "script/warnings.h"

namespace zolk {

// The art tiles and gumps, by ID, whose patches the copy pass kept: a TILES
// or GUMPS line for one of them adds a second patch for it. Bounded: an ID
// is 16 bits.
class KeptPictures {
 public:
  void Add(const PatchRecord& record);
  bool HasArtTile(std::uint16_t id) const { return art_[id]; }
  bool HasGump(std::uint16_t id) const { return gumps_[id]; }

 private:
  std::bitset<65536> art_;
  std::bitset<65536> gumps_;
};

// Copies every patch of the existing file except tiledata patches (rebuilt by
// the tiledata pass) and the information records of an earlier run. With
// `kept`, notes the pictures it kept; with `warnings`, warns when the file
// is an earlier output of the tool.
void CopyKeptPatches(PatchFileReader* verdata, PatchWriter* writer, std::FILE* console,
                     KeptPictures* kept = nullptr, Warnings* warnings = nullptr);

// Whether information record `record` of `verdata` is one that the tool
// writes: its text says that the file was compiled by the tool.
bool CompiledByZolk(PatchFileReader* verdata, const PatchRecord& record);

// Adds the "ZOLk" and "INFO" records from the SCRIPTINFO section and the mode,
// which line `mode_line` of the script gave (0: none to note).
void AddInformationRecords(ScriptReader* script, PatchWriter* writer, bool server,
                           LineNumber mode_line = 0);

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
