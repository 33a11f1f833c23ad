/*
 * Tests the patch-file stage: reading an input file through a ReadWindow, counting the whole
 * records of an existing patch file, writing a data stream and its index with PatchWriter and
 * WriteIndex, the 4 GiB and 16384-record limits, copying the kept patches of an old file, adding
 * information records from a script, and joining the index and data stream into the final file.
 * PatchFileTest owns a temporary directory. In it, OpenVerdata writes and opens verdata.mul. Copy
 * runs CopyKeptPatches into a fresh out1.ver, and DataStream closes and reads that file back.
 * DataStream must come after Copy, or after data_ is created, and only once per stream, since it
 * closes data_. JoinTest adds a five-byte index written ahead of the joined data.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/coding.h"
#include "common/error.h"
#include "common/information_format.h"
#include "common/patch_index.h"
#include "common/version.h"
#include "patchfile/passes.h"
#include "patchfile/patch_file_reader.h"
#include "patchfile/patch_writer.h"
#include "platform/files.h"
#include "script/script_reader.h"
#include "support/test_util.h"

namespace zolk::test {
namespace {

using synth::Bytes;

// Deterministic bytes that differ with the seed. The i / 251 term shifts the sequence every 251
// bytes, so it does not simply repeat every 256. For example, seed 3 gives 21, 152, 27 for i = 0,
// 1, 2.
Bytes Pattern(std::size_t n, std::uint32_t seed) {
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 131 + seed * 7 + i / 251) & 0xFF);
  return bytes;
}

// Compares all five fields, so a failure can name the first differing record.
bool SameRecord(const PatchRecord& a, const PatchRecord& b) {
  return a.file == b.file && a.block == b.block && a.offset == b.offset && a.length == b.length &&
         a.extra == b.extra;
}

// Prints block and extra in hex, and offset and length in decimal. snprintf truncates to the 127
// characters that fit.
std::string Describe(const PatchRecord& r) {
  char text[128];
  std::snprintf(text, sizeof text, "{file %#x block %#x offset %u length %u extra %#x}", r.file,
                r.block, r.offset, r.length, r.extra);
  return text;
}

// A console that keeps what is printed to it, in a file of its own (the
// same on every system the tests run on).
struct Console {
  // dir is declared before file, so the temporary directory exists before the initializer opens a
  // file inside it.
  Console() : file(std::fopen((dir / "console").c_str(), "w+b")) {}
  ~Console() {
    if (file != nullptr) std::fclose(file);
  }
  // Closing flushes what was printed. Nulling file keeps the destructor from closing it a second
  // time, so Take may be called only once.
  std::string Take() {
    std::fclose(file);
    file = nullptr;
    const synth::Bytes bytes = ReadFile(dir / "console");
    return std::string(bytes.begin(), bytes.end());
  }

  TempDir dir;
  std::FILE* file;
};

// A workspace with an existing patch file and an output data stream.
class PatchFileTest : public ::testing::Test {
 protected:
  // Each call overwrites verdata.mul, so earlier readers of it should no longer be used.
  std::unique_ptr<PatchFileReader> OpenVerdata(const Bytes& bytes) {
    synth::WriteFile(dir_ / "verdata.mul", bytes);
    return std::make_unique<PatchFileReader>(InputFile::Open(dir_ / "verdata.mul"));
  }
  // Runs the copy pass of `verdata` into a fresh data stream; returns the
  // console text.
  std::string Copy(const Bytes& verdata_bytes) {
    // data_ and writer_ replace the previous ones, and writer_ stays alive so the test can inspect
    // its records afterwards.
    std::unique_ptr<PatchFileReader> verdata = OpenVerdata(verdata_bytes);
    data_ = OutputFile::Create(dir_ / "out1.ver", "write error\n");
    writer_ = std::make_unique<PatchWriter>(data_.get());
    Console console;
    // Takes the console's FILE*, and its text is read only after the pass returns.
    CopyKeptPatches(verdata.get(), writer_.get(), console.file);
    return console.Take();
  }
  Bytes DataStream() {
    // Closes without syncing, since only the bytes are needed. Calling this twice would close
    // data_ again.
    data_->Close(/*sync=*/false);
    return ReadFile(dir_ / "out1.ver");
  }

  TempDir dir_;
  std::unique_ptr<OutputFile> data_;
  std::unique_ptr<PatchWriter> writer_;
};

// Reads through a window give what the file gives, wherever they fall:
// inside the window, across its end, backwards, past the file's end, and
// larger than the window.
TEST(ReadWindow, ReadsAsTheFileDoes) {
  TempDir dir;
  // At 200000 bytes, the file is large enough for reads past a 64 KiB boundary and past three such
  // windows.
  const Bytes bytes = Pattern(200000, 3);
  synth::WriteFile(dir / "input", bytes);
  std::unique_ptr<InputFile> file = InputFile::Open(dir / "input");
  ASSERT_NE(file, nullptr);
  ReadWindow window(file.get());
  // Covers zero-length reads, reads exactly at and past the end (200000, 250000), reads larger
  // than 65536, a read crossing the end (199990+20), and an offset near the 64-bit maximum, where
  // offset + n would overflow.
  const std::pair<std::uint64_t, std::size_t> reads[] = {
      {0, 0},      {0, 836},         {836, 1188},     {65000, 1188},  {100, 50},
      {131072, 9}, {199990, 20},     {200000, 5},     {250000, 5},    {1, 70000},
      {5, 65536},  {199000, 100000}, {~0ull - 3, 10}, {65536, 65536},
  };
  for (const auto& [offset, n] : reads) {
    // Both buffers start as 0xEE, so bytes a read leaves untouched must also match.
    Bytes expected(n, 0xEE), got(n, 0xEE);
    const std::size_t expected_n = file->ReadAt(offset, expected.data(), n);
    EXPECT_EQ(window.ReadAt(offset, got.data(), n), expected_n) << offset << " " << n;
    EXPECT_EQ(got, expected) << offset << " " << n;
  }
}

// The count is the smaller of the header's count and the number of whole 20-byte records that
// follow it.
TEST_F(PatchFileTest, VerdataCountsOnlyWholeRecords) {
  const PatchRecord record{4, 1, 0, 0, 0};
  const PatchRecord hue{32, 9, 0, 5, 0};
  struct Case {
    Bytes bytes;
    std::uint32_t count;
  };
  // Has two records. Cutting one byte leaves one whole record, so the count becomes 1.
  Bytes exact = synth::MakeRawVerdata(2, {record, hue});
  Bytes one_byte_short(exact.begin(), exact.end() - 1);
  // A file too short for its count, or with a header of 0, counts 0 but still exists. A header of
  // 1000 or 0xFFFFFFFF is capped by the 3 or 1 records present, whatever tail follows.
  const Case cases[] = {
      {{}, 0},
      {{5, 0, 0}, 0},  // no room for the count itself
      {synth::MakeRawVerdata(0, {record}), 0},
      {exact, 2},
      {one_byte_short, 1},
      {synth::MakeRawVerdata(1000, {record, record, record}), 3},
      {synth::MakeRawVerdata(0xFFFFFFFF, {record}, {1, 2, 3}), 1},
      {synth::MakeRawVerdata(1, {record}, Pattern(100, 1)), 1},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::unique_ptr<PatchFileReader> verdata = OpenVerdata(cases[i].bytes);
    EXPECT_TRUE(verdata->exists()) << "case " << i;
    EXPECT_EQ(verdata->count(), cases[i].count) << "case " << i;
  }
  // A reader built on no file reports that it does not exist and counts nothing.
  PatchFileReader absent(nullptr);
  EXPECT_FALSE(absent.exists());
  EXPECT_EQ(absent.count(), 0u);
}

// Records hold offsets into the data stream alone. WriteIndex adds 4 + 20 × count so they point
// into the final file. With three records that is 64: offsets 0, 3, 3 become 64, 67, 67.
TEST_F(PatchFileTest, WriteIndexMovesOffsetsPastTheIndex) {
  data_ = OutputFile::Create(dir_ / "out1.ver", "write error\n");
  PatchWriter writer(data_.get());
  const Bytes a = {1, 2, 3};
  const Bytes c = Pattern(10, 3);
  writer.AddPatch(4, 0x4001, a, 1);
  // An empty patch adds a record but no data, so the next patch also starts at 3.
  writer.AddPatch(12, 0x20, {}, 0x00640032);
  // The Append pieces of 4 and 6 bytes become one record of length 10 at offset 3.
  writer.BeginPatch(32, 3, 0xDEADBEEF);  // one patch written in pieces
  writer.Append({c.data(), 4});
  writer.Append({c.data() + 4, 6});
  writer.EndPatch();
  // 3 + 0 + 10 bytes.
  EXPECT_EQ(writer.data_size(), 13u);
  ASSERT_EQ(writer.records().size(), 3u);
  EXPECT_EQ(writer.records()[2].offset, 3u);
  EXPECT_EQ(writer.records()[2].length, 10u);

  EXPECT_EQ(DataStream(),
            (Bytes{1, 2, 3, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]}));

  auto index = OutputFile::Create(dir_ / "out2.ver", "write error\n");
  WriteIndex(writer.records(), index.get());
  index->Close(/*sync=*/false);
  // One record a row, its fields in columns.
  // clang-format off
  const Bytes expected = {
      3,  0, 0, 0,                                                             // count
      4,  0, 0, 0,  0x01, 0x40, 0, 0,  64, 0, 0, 0,  3, 0, 0, 0,  1, 0, 0, 0,  // 64 = 3 * 20 + 4
      12, 0, 0, 0,  0x20, 0,    0, 0,  67, 0, 0, 0,  0, 0, 0, 0,  0x32, 0, 0x64, 0,
      32, 0, 0, 0,  3,    0,    0, 0,  67, 0, 0, 0, 10, 0, 0, 0,  0xEF, 0xBE, 0xAD, 0xDE,
  };
  // clang-format on

  EXPECT_EQ(ReadFile(dir_ / "out2.ver"), expected);

  // No records: the index is the count alone.
  auto empty = OutputFile::Create(dir_ / "empty.ver", "write error\n");
  // An empty list still writes the count, as four zero bytes.
  WriteIndex({}, empty.get());
  empty->Close(false);
  EXPECT_EQ(ReadFile(dir_ / "empty.ver"), (Bytes{0, 0, 0, 0}));
}

// Offsets are 32-bit: a record may start at byte 0xFFFFFFFF at the latest and
// end at 4 GiB. A single record of the final file: the index is 24 bytes.
TEST_F(PatchFileTest, OffsetsFitIn32Bits) {
  // Each case is checked twice: through CheckFitsPatchFile with the index's 24 bytes added to the
  // offset, and through WriteIndex, which adds them itself.
  const std::uint64_t k4GiB = std::uint64_t{1} << 32;
  // Worked example: 24 + 0 + (0xFFFFFFFF − 23) = 2^32, which fits. The case with 24 + (0xFFFFFFFF
  // − 23) is also 2^32, so even with length 0 its offset no longer fits in 32 bits.
  const struct {
    std::uint32_t offset, length;  // in the data stream
    bool fits;
  } cases[] = {
      {0, 0xFFFFFFFF - 23, true},   // ends at 4 GiB exactly
      {0, 0xFFFFFFFF - 22, false},  // one byte further
      {0xFFFFFFFF - 24, 1, true},   // its last byte is byte 0xFFFFFFFF
      {0xFFFFFFFF - 24, 2, false},
      {0xFFFFFFFF - 23, 0, false},  // empty, but its offset would wrap to 0
      {0xFFFFFFFF, 0xFFFFFFFF, false},
  };
  for (const auto& c : cases) {
    const std::string context = std::to_string(c.offset) + "+" + std::to_string(c.length);
    const std::string error = c.fits ? "" : "ERROR: The output would exceed 4 GiB.\n";
    EXPECT_EQ(ErrorOf([&] { CheckFitsPatchFile(24 + std::uint64_t{c.offset}, c.length); }), error)
        << context;
    auto index = OutputFile::Create(dir_ / "out2.ver", "write error\n");
    EXPECT_EQ(ErrorOf([&] {
                WriteIndex({{4, 0, c.offset, c.length, 1}}, index.get());
              }),
              error)
        << context;
    // A refused index must leave out2.ver empty, so the size check shows whether WriteIndex wrote
    // any bytes before failing.
    index->Close(false);
    // Nothing of an index that does not fit is written.
    EXPECT_EQ(ReadFile(dir_ / "out2.ver").size(), c.fits ? 24u : 0u) << context;
  }
  // A start of exactly 4 GiB fails even with nothing to write.
  EXPECT_EQ(ErrorOf([&] { CheckFitsPatchFile(k4GiB, 0); }),
            "ERROR: The output would exceed 4 GiB.\n");

  // A writer checks before each piece of data, counting the index as large
  // as its records make it so far.
  data_ = OutputFile::Create(dir_ / "out1.ver", "write error\n");
  // One record of 1 byte already written. A second record makes the index 4 + 2 × 20 = 24 + 20
  // bytes.
  PatchWriter writer(data_.get());
  writer.AddPatch(4, 0, Bytes{1}, 1);
  // 24 + 20 + 1 + (2^32 − 50) + 5 is exactly 2^32, so 5 bytes fit and 6 are one too many.
  EXPECT_EQ(ErrorOf([&] { writer.CheckRoom(1, k4GiB - 24 - 20 - 1 - 5, 5); }), "");
  EXPECT_EQ(ErrorOf([&] { writer.CheckRoom(1, k4GiB - 24 - 20 - 1 - 5, 6); }),
            "ERROR: The output would exceed 4 GiB.\n");
}

// Each patch is 1 byte, so the data size equals the record count.
TEST_F(PatchFileTest, AtMost16384Records) {
  data_ = OutputFile::Create(dir_ / "out1.ver", "write error\n");
  PatchWriter writer(data_.get());
  const Bytes one = {7};
  for (int i = 0; i < 16384; ++i) writer.AddPatch(4, static_cast<std::uint32_t>(i), one, 1);
  EXPECT_EQ(writer.records().size(), 16384u);
  // Both ways of starting a patch are refused at the limit, and neither adds a record or data, as
  // the checks below show.
  EXPECT_EQ(ErrorOf([&] { writer.AddPatch(4, 0, one, 1); }),
            "ERROR: Too many patches; the output holds at most 16384.\n");
  EXPECT_EQ(ErrorOf([&] { writer.BeginPatch(4, 0, 1); }),
            "ERROR: Too many patches; the output holds at most 16384.\n");
  EXPECT_EQ(writer.records().size(), 16384u);
  EXPECT_EQ(writer.data_size(), 16384u);
}

// Copy keeps the kept records in order and packs their data from offset 0. The file-30 record and
// both 0x130607CE records are dropped. One of the dropped records has an offset of 0xFFFFFF00, far
// past the end, yet no damage is reported.
TEST_F(PatchFileTest, CopyKeepsAllButTiledataAndInformationRecords) {
  const Bytes art = Pattern(10, 1), hue = Pattern(1220, 2), odd = Pattern(5, 3),
              gump = Pattern(7, 4);
  // Data starts after the count and eight 20-byte records, at 164.
  const std::uint32_t base = 4 + 8 * 20;
  Bytes tail = art;
  for (const Bytes* b : {&hue, &odd, &gump}) tail.insert(tail.end(), b->begin(), b->end());
  // Each source offset follows the previous patch's data: hue at 174, odd at 1394, gump at 1399.
  const std::uint32_t hue_at = base + 10, odd_at = hue_at + 1220, gump_at = odd_at + 5;
  const Bytes bytes =
      synth::MakeRawVerdata(8,
                            {
                                {4, 0x4005, base, 10, 1},
                                {30, 3, base, 836, 0x11111111},  // not copied, not even read
                                {32, 2, hue_at, 1220, 0xCAFEF00D},
                                {0x130607CE, Tag("ZOLk"), base, 4, Tag("kLOZ")},
                                {77, 0xFFFFFFFF, odd_at, 5, 0x12345678},
                                {4, 0x4006, 0xFFFFFFF0, 0, 1},  // zero length, any offset
                                {12, 0x1A3, gump_at, 7, 0x00070002},
                                {0x130607CE, Tag("INFO"), 0xFFFFFF00, 100, Tag("OFNI")},
                            },
                            tail);
  EXPECT_EQ(Copy(bytes), "Copying non-modified verdata\n");

  // New offsets run 0, 10, 10 + 1220 = 1230, then 1235. The zero-length record takes the running
  // size 1235 whatever its old offset, and the gump also starts there.
  const PatchRecord expected[] = {
      {4, 0x4005, 0, 10, 1},
      {32, 2, 10, 1220, 0xCAFEF00D},
      {77, 0xFFFFFFFF, 1230, 5, 0x12345678},
      {4, 0x4006, 1235, 0, 1},
      {12, 0x1A3, 1235, 7, 0x00070002},
  };
  ASSERT_EQ(writer_->records().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_TRUE(SameRecord(writer_->records()[i], expected[i]))
        << "record " << i << ": " << Describe(writer_->records()[i]);
  }
  Bytes data = art;
  for (const Bytes* b : {&hue, &odd, &gump}) data.insert(data.end(), b->begin(), b->end());
  EXPECT_EQ(DataStream(), data);
}

// With one record, data starts at 4 + 20 = 24 and the 10 data bytes end at 34. Each record below
// reaches past 34, and the last one would also overflow 32 bits in offset + length.
TEST_F(PatchFileTest, CopyReportsPatchesPastTheEnd) {
  const std::string damaged =
      "ERROR: verdata.mul is damaged: a patch reaches past the end of the file.\n";
  const std::uint32_t base = 4 + 20;
  const PatchRecord records[] = {
      {4, 1, base, 11, 1},       // one byte past the end
      {4, 1, base + 10, 1, 1},   // starts at the end
      {4, 1, 0xFFFFFFFF, 1, 1},  // far past the end
      {4, 1, 0xFFFFFFFF, 0xFFFFFFFF, 1},
  };
  // Copy makes a new writer each time, so an empty record list shows this copy added nothing.
  for (std::size_t i = 0; i < std::size(records); ++i) {
    EXPECT_EQ(ErrorOf([&] { Copy(synth::MakeRawVerdata(1, {records[i]}, Pattern(10, 0))); }),
              damaged)
        << "record " << i;
    // A damaged patch leaves no half record behind.
    EXPECT_TRUE(writer_->records().empty()) << "record " << i;
  }
  // Exactly up to the end is fine.
  Copy(synth::MakeRawVerdata(1, {{4, 1, base, 10, 1}}, Pattern(10, 0)));
  // A record ending exactly at 34 copies all 10 bytes.
  EXPECT_EQ(DataStream(), Pattern(10, 0));
}

TEST_F(PatchFileTest, CopiesPatchesLargerThanTheWorkBuffer) {
  // Over twice 950000 bytes, so one patch must be copied in several pieces.
  const Bytes big = Pattern(2 * 950000 + 17, 9);
  const std::uint32_t base = 4 + 2 * 20;
  // The second record reads the first 3 bytes of the same source data again. Overlapping sources
  // are each copied in full.
  const Bytes bytes = synth::MakeRawVerdata(
      2, {{12, 5, base, static_cast<std::uint32_t>(big.size()), 0x10}, {4, 6, base, 3, 1}}, big);
  Copy(bytes);
  ASSERT_EQ(writer_->records().size(), 2u);
  EXPECT_EQ(writer_->records()[0].length, big.size());
  // The second record starts where the large one ends.
  EXPECT_EQ(writer_->records()[1].offset, big.size());
  Bytes expected = big;
  expected.insert(expected.end(), big.begin(), big.begin() + 3);
  // EXPECT_TRUE avoids printing both 1.9 MB vectors on failure.
  EXPECT_TRUE(DataStream() == expected);
}

TEST_F(PatchFileTest, InformationText) {
  EXPECT_EQ(InformationText("Demo", "Someone", "a@b.c"),
            "kLOZFile compiled by ZOLk " + std::string(kVersion) +
                " / Please do not pass this file on; share the script and its bitmaps instead / "
                "Greetings to all builders and scripters / Script used: Demo "
                "by Someone (a@b.c)");
}

TEST_F(PatchFileTest, InformationRecords) {
  // At 300 characters, the value is longer than the 255 that are kept.
  const std::string long_value(300, 'v');
  struct Case {
    std::string info;  // the body of the SCRIPTINFO section
    bool server;
    std::string name, creator, email;
  };
  // In the third case, only a line starting with "NAME " sets the name. The first such space is
  // removed, so "NAME  b" gives " b". A bare "EMAIL" gives an empty value. In the fourth case,
  // "}x" does not end the section, so the EMAIL after it is still read.
  const Case cases[] = {
      {"", false, "", "", ""},
      {"NAME Deep Blue\nCREATOR Me\nEMAIL me@x\n", true, "Deep Blue", "Me", "me@x"},
      // Exact keywords only; the last of a repeated keyword wins.
      {"name x\nNAME\tx\nNAMES x\nNAME a\n// NAME c\nNAME  b\nOTHER q\nEMAIL\n", false, " b", "",
       ""},
      {"CREATOR " + long_value + "\n}x not the end\nEMAIL e\n", true, "", long_value.substr(0, 255),
       "e"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Text after the closing "} " line, such as the later NAME, must be ignored, and the GODWALK
    // section before it skipped.
    ScriptReader script("SECTION GODWALK\n1\nSECTION SCRIPTINFO\n{\n" + c.info +
                        "} trailing words\nNAME after the end\nEOF\n");
    data_ = OutputFile::Create(dir_ / "out1.ver", "write error\n");
    PatchWriter writer(data_.get());
    writer.AddPatch(4, 1, Bytes{1, 2}, 1);  // a record before them
    AddInformationRecords(&script, &writer, c.server);

    const std::string text1 = "kLOZFile compiled by ZOLk " + std::string(kVersion) +
                              " / Please do not pass this file on; share the script and its "
                              "bitmaps instead / Greetings to all builders and "
                              "scripters / Script used: " +
                              c.name + " by " + c.creator + " (" + c.email + ")";
    const std::string text2 = c.server ? "OFNIServer-side file." : "OFNIClient-side file.";
    // Each text is stored with a terminating zero byte, hence + 1.
    const auto n1 = static_cast<std::uint32_t>(text1.size() + 1);
    const auto n2 = static_cast<std::uint32_t>(text2.size() + 1);
    // The information records follow the first record's 2 data bytes, at 2 and then 2 + n1.
    const PatchRecord expected[] = {
        {4, 1, 0, 2, 1},
        {0x130607CE, 0x6B4C4F5A, 2, n1, 0x5A4F4C6B},       // "ZOLk", "kLOZ"
        {0x130607CE, 0x4F464E49, 2 + n1, n2, 0x494E464F},  // "INFO", "OFNI"
    };
    ASSERT_EQ(writer.records().size(), 3u) << "case " << i;
    for (std::size_t r = 0; r < 3; ++r) {
      EXPECT_TRUE(SameRecord(writer.records()[r], expected[r]))
          << "case " << i << " record " << r << ": " << Describe(writer.records()[r]);
    }
    Bytes data = {1, 2};
    data.insert(data.end(), text1.begin(), text1.end());
    data.push_back(0);
    data.insert(data.end(), text2.begin(), text2.end());
    data.push_back(0);
    EXPECT_EQ(DataStream(), data) << "case " << i;
  }
}

TEST_F(PatchFileTest, InformationRecordsNeedTheSectionAndItsEnd) {
  data_ = OutputFile::Create(dir_ / "out1.ver", "write error\n");
  PatchWriter writer(data_.get());
  // SCRIPTINFO appears only after EOF, so it counts as not found.
  ScriptReader missing("SECTION GODWALK\n0\nEOF\nSECTION SCRIPTINFO\n{\n}\n");
  EXPECT_EQ(ErrorOf([&] { AddInformationRecords(&missing, &writer, false); }),
            "FATAL ERROR: Did not find script section SCRIPTINFO\n");
  // "}x" does not close the section, so the script ends first.
  ScriptReader open_ended("SECTION SCRIPTINFO\n{\nNAME x\n}x\nEOF\n");
  EXPECT_EQ(ErrorOf([&] { AddInformationRecords(&open_ended, &writer, false); }),
            "FATAL ERROR: Unexpected end of script in section SCRIPTINFO\n");
  // Neither failure leaves a record behind.
  EXPECT_TRUE(writer.records().empty());
}

// Join writes a data stream of `size` bytes to out1.ver and the five-byte index_ to out2.ver.
// JoinAndRename then appends the first to the second and renames the result. Expected() is the
// index followed by the data.
class JoinTest : public PatchFileTest {
 protected:
  // Joins a data stream of `size` bytes behind a short index into out2.ver.
  void Join(std::size_t size, const std::string& output) {
    data_bytes_ = Pattern(size, 5);
    synth::WriteFile(dir_ / "out1.ver", data_bytes_);
    auto out = OutputFile::Create(dir_ / "out2.ver", "ERROR: out2.ver could not be written.\n");
    out->Write(index_.data(), index_.size());
    JoinAndRename(dir_ / "out1.ver", size, out.get(), dir_ / "out2.ver", dir_ / output);
  }
  Bytes Expected() const {
    Bytes expected = index_;
    expected.insert(expected.end(), data_bytes_.begin(), data_bytes_.end());
    return expected;
  }

  const Bytes index_ = {0, 0, 0, 0, 9};
  Bytes data_bytes_;
};

// Sizes sit on each side of 950000 and of 1 MiB, plus zero and a multi-megabyte case.
TEST_F(JoinTest, ChunkBoundaries) {
  // Around the write buffer's megabyte too.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{949999}, std::size_t{950000},
                           std::size_t{950001}, std::size_t{2 * 950000}, (std::size_t{1} << 20) - 5,
                           (std::size_t{1} << 20) - 4, (std::size_t{3} << 20) + 7}) {
    Join(size, "verdata.srv");
    EXPECT_TRUE(ReadFile(dir_ / "verdata.srv") == Expected()) << "size " << size;
    // Both temporary files are gone after a successful join.
    EXPECT_FALSE(Exists(dir_ / "out1.ver")) << "size " << size;
    EXPECT_FALSE(Exists(dir_ / "out2.ver")) << "size " << size;
  }
}

TEST_F(JoinTest, ReplacesAnExistingOutput) {
  // The old 5000-byte file is longer than the new 25 bytes, so no tail may remain.
  synth::WriteFile(dir_ / "verdata.cli", Pattern(5000, 1));
  Join(20, "verdata.cli");
  EXPECT_EQ(ReadFile(dir_ / "verdata.cli"), Expected());
}

// The join takes exactly the bytes written to the data stream, or none.
TEST_F(JoinTest, DataStreamNotAsWritten) {
  // JoinAndRename is told to expect 100 bytes. A missing, shorter, longer, directory or device
  // source is refused before anything is renamed.
  struct Case {
    const char* name;
    void (*prepare)(const TempDir& dir);
  };
  std::vector<Case> cases = {
      {"missing", [](const TempDir& d) { std::filesystem::remove(d / "out1.ver"); }},
      {"one byte short",
       [](const TempDir& d) { std::filesystem::resize_file(d / "out1.ver", 99); }},
      {"one byte long",
       [](const TempDir& d) { std::filesystem::resize_file(d / "out1.ver", 101); }},
      {"a directory",
       [](const TempDir& d) {
         std::filesystem::remove(d / "out1.ver");
         std::filesystem::create_directory(d / "out1.ver");
       }},
  };
#if !defined(_WIN32)
  // Windows has no /dev/zero; its devices are tested end to end, by name.
  cases.push_back({"a link to a device", [](const TempDir& d) {
                     std::filesystem::remove(d / "out1.ver");
                     std::filesystem::create_symlink("/dev/zero", d / "out1.ver");
                   }});
#endif
  for (const Case& c : cases) {
    // Each case gets a fresh directory, because a prepare step such as turning out1.ver into a
    // directory cannot be undone by rewriting the file.
    TempDir dir;
    synth::WriteFile(dir / "out1.ver", Pattern(100, 3));
    c.prepare(dir);
    auto out = OutputFile::Create(dir / "out2.ver", "ERROR: out2.ver could not be written.\n");
    out->Write(index_.data(), index_.size());
    EXPECT_EQ(ErrorOf([&] {
                JoinAndRename(dir / "out1.ver", 100, out.get(), dir / "out2.ver",
                              dir / "verdata.cli");
              }),
              "ERROR: " + (dir / "out1.ver") + " could not be opened.\n")
        << c.name;
    // A refused join leaves no output file.
    EXPECT_FALSE(Exists(dir / "verdata.cli")) << c.name;
  }
}

}  // namespace
}  // namespace zolk::test
