#include "adopt/export_directory.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "adopt/export.h"
#include "adopt/workspace.h"
#include "bitmap/art.h"
#include "bitmap/bmp.h"
#include "bitmap/gump.h"
#include "bitmap/picture.h"
#include "common/error.h"
#include "common/hue_layout.h"
#include "common/information_format.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
#include "common/version.h"
#include "inspect/blocks.h"
#include "inspect/patch_file.h"
#include "inspect/record_kind.h"
#include "inspect/record_model.h"
#include "output/png.h"
#include "output/text.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "script/script_reader.h"

namespace zolk::inspect::adopt {

std::unique_ptr<NewFile> ExportDirectory::Create(const std::string& name) {
  written_.push_back(name);
  return std::make_unique<NewFile>((path_ / name).string(), inputs_, NewFile::Replace::kNever);
}

void ExportDirectory::Write(const std::string& name, std::span<const std::uint8_t> bytes) {
  std::unique_ptr<NewFile> output = Create(name);
  output->Write(bytes.data(), bytes.size());
  output->Commit();
}

void ExportDirectory::Write(const std::string& name, std::string_view text) {
  Write(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void ExportDirectory::Replace(const std::string& name, const std::function<void(NewFile*)>& write) {
  std::unique_ptr<NewFile> output = Create(name);
  write(output.get());
  output->Commit();
}

std::string ExportDirectory::Aside(const std::string& name) {
  if (!aside_made_) {
    // The directory was new or emptied when the export began: anything that
    // stands under the folder's name now was not made by this export.
    std::error_code error;
    const fs::path folder = path_ / kCannotComeBack;
    if (!fs::create_directory(folder, error) || error) {
      throw Error("cannot create the directory " + folder.string());
    }
    aside_made_ = true;
  }
  return std::string(kCannotComeBack) + "/" + name;
}

void ExportDirectory::MoveAside(const std::string& name) {
  const std::string to = Aside(name);
  const std::string from_path = (path_ / name).string(), to_path = (path_ / to).string();
  if (platform::NameTaken(to_path) || !platform::ReplaceFile(from_path, to_path)) {
    throw Error(to_path + ": cannot be written");
  }
  moved_[name] = to;
}

void ExportDirectory::WriteManifest() {
  std::string text = std::string(kManifestHeading) + "\n";
  for (const std::string& name : written_) {
    auto moved = moved_.find(name);
    text += (moved == moved_.end() ? name : moved->second) + "\n";
  }
  NewFile manifest((path_ / kManifest).string(), inputs_, NewFile::Replace::kNever);
  manifest.Write(text);
  manifest.Commit();
}

std::string PrepareDirectory(const fs::path& directory, bool force, const Inputs& inputs) {
  std::error_code error;
  fs::create_directories(directory, error);
  if (error || !fs::is_directory(directory)) {
    return "cannot create the directory " + directory.string();
  }
  std::vector<std::string> present;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    present.push_back(it->path().filename().string());
  }
  if (error) return "cannot read the directory " + directory.string();
  if (present.empty()) return "";
  const std::string refusal = directory.string() +
                              ": is not empty; export writes to a new or empty "
                              "directory (--force replaces an earlier export)";
  if (!force) return refusal;

  std::unique_ptr<InputFile> manifest = InputFile::Open((directory / kManifest).string());
  if (!manifest || !manifest->regular() || manifest->size() > (16u << 20)) {
    return directory.string() + ": holds no list of an earlier export (" + kManifest +
           "); nothing is replaced";
  }
  std::string text(manifest->size(), '\0');
  text.resize(manifest->ReadAt(0, text.data(), text.size()));
  std::set<std::string> listed = {kManifest};
  const std::string aside_prefix = std::string(kCannotComeBack) + "/";
  auto plain = [](const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string::npos;
  };
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string name = text.substr(at, end - at);
    at = end + 1;
    if (name.empty() || name[0] == '#') continue;
    // Only plain names an export makes, or such names in the folder for the
    // pictures that cannot come back; a list that names anything else was
    // not written by an export.
    const bool aside = name.compare(0, aside_prefix.size(), aside_prefix) == 0 &&
                       plain(name.substr(aside_prefix.size()));
    if (!aside && !plain(name)) {
      return directory.string() + ": " + kManifest + " names " + QuotedText(name) +
             ", which no export writes; nothing is replaced";
    }
    listed.insert(name);
  }
  // The files to remove, those in the folder first, and the folder itself.
  std::vector<std::string> doomed;
  bool aside_folder = false;
  for (const std::string& name : present) {
    if (name == kCannotComeBack &&
        fs::symlink_status(directory / name, error).type() == fs::file_type::directory) {
      for (fs::directory_iterator it(directory / name, error), end; !error && it != end;
           it.increment(error)) {
        const std::string inner = aside_prefix + it->path().filename().string();
        if (!listed.count(inner)) {
          return directory.string() + ": holds " + QuotedText(inner) +
                 ", which no earlier export wrote; nothing is replaced";
        }
        if (inputs.Contains((directory / inner).string())) {
          return directory.string() + ": holds the input " + QuotedText(inner) +
                 "; nothing is replaced";
        }
        doomed.push_back(inner);
      }
      if (error) return "cannot read the directory " + (directory / name).string();
      aside_folder = true;
      continue;
    }
    if (!listed.count(name)) {
      return directory.string() + ": holds " + QuotedText(name) +
             ", which no earlier export wrote; nothing is replaced";
    }
    if (inputs.Contains((directory / name).string())) {
      return directory.string() + ": holds the input " + QuotedText(name) + "; nothing is replaced";
    }
    doomed.push_back(name);
  }
  for (const std::string& name : doomed) platform::RemoveFile((directory / name).string());
  if (aside_folder) fs::remove(directory / kCannotComeBack, error);
  return "";
}

}  // namespace zolk::inspect::adopt
