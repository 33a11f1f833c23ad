// Every file the inspector writes (a page, each exported file) goes through
// NewFile: a new temporary file beside its final name, created exclusively
// (never through a link or over anything that stands there), written,
// flushed and renamed into place only when complete. An input of the run is
// never replaced, whatever name leads to it, and a temporary file is removed
// on every error path and when the process is interrupted.
#pragma once

#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace zolk::inspect {

// A new file in the system's temporary folder (TMPDIR; %TEMP% on Windows)
// for bytes the process writes and reads back itself, which no name leads to
// once it is open (platform::CreateScratchFile). Not open when none can be
// made.
platform::File NewScratchFile();

// The files a run reads, by identity (device and inode), not by name.
class Inputs {
 public:
  void Add(const std::string& path);
  // Whether `path` leads to one of the inputs.
  bool Contains(const std::string& path) const;
  bool Contains(const platform::FileIdentity& identity) const;

 private:
  std::vector<platform::FileIdentity> files_;
};

class NewFile {
 public:
  // Whether the final name may already stand: a page replaces an older page;
  // an export never replaces a file it did not write.
  enum class Replace { kAllowed, kNever };

  // Creates the temporary file. Throws Error "NAME: cannot be written" when it
  // cannot be created.
  NewFile(std::string final_name, const Inputs& inputs, Replace replace);
  // Removes the temporary file unless Commit succeeded.
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Failures are kept and reported by Commit, so a stream may write freely.
  void Write(const void* data, std::size_t n);
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  // Flushes, closes and renames into place. Throws Error naming the final
  // file when anything failed, when the final name leads to an input, or
  // (Replace::kNever) when something stands under the final name.
  void Commit();

  const std::string& name() const { return final_name_; }
  std::uint64_t written() const { return written_; }

 private:
  bool Flush();
  [[noreturn]] void Fail(const std::string& why);

  std::string final_name_;
  std::string temporary_;
  const Inputs& inputs_;
  Replace replace_;
  platform::File file_;
  std::vector<char> buffer_;
  std::uint64_t written_ = 0;
  bool failed_ = false;
  bool committed_ = false;
};

// An ostream over a NewFile, for writers that build text with <<.
class NewFileStream : public std::ostream {
 public:
  explicit NewFileStream(NewFile* file) : std::ostream(&buffer_), buffer_(file) {}

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(NewFile* file) : file_(file) {}

   protected:
    int_type overflow(int_type c) override {
      if (c != traits_type::eof()) {
        const char byte = traits_type::to_char_type(c);
        file_->Write(&byte, 1);
      }
      return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      file_->Write(s, static_cast<std::size_t>(n));
      return n;
    }

   private:
    NewFile* file_;
  };
  Buffer buffer_;
};

}  // namespace zolk::inspect
