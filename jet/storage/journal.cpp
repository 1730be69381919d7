#include "jet/storage/journal.h"

#include <chrono>
#include <cstring>

#include "jet/storage/crc32.h"

namespace jet {
namespace {

constexpr std::uint8_t kMagic[7] = {'J', 'e', 't', 'J', 'r', 'n', 'l'};
constexpr std::uint8_t kVersion = 2;        // CRC-32C
constexpr std::uint8_t kFirstVersion = 1;   // CRC-32
constexpr std::size_t kHeaderSize = kJournalHeaderSize;
constexpr std::size_t kRecordHeaderSize = 8;

using Checksum = std::uint32_t (*)(const std::uint8_t* data, std::size_t n, std::uint32_t crc);

// The checksum a journal's header names; null for no known version.
Checksum ChecksumOf(const std::uint8_t* header) {
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return nullptr;
  if (header[7] == kVersion) return &Crc32c;
  if (header[7] == kFirstVersion) return &Crc32;
  return nullptr;
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
std::uint64_t Get64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::uint32_t RecordChecksum(Checksum checksum, std::uint64_t salt, std::uint32_t page_number,
                             const std::uint8_t* bytes, std::size_t n) {
  std::uint8_t prefix[12];
  Put64(prefix, salt);
  Put32(prefix + 8, page_number);
  return checksum(bytes, n, checksum(prefix, sizeof prefix, 0));
}

}  // namespace

std::string JournalPathFor(const std::string& database_path) { return database_path + "-journal"; }

bool IsLiveJournalHeader(const std::uint8_t* header, std::size_t n) {
  if (n < kHeaderSize) return false;
  const Checksum checksum = ChecksumOf(header);
  return checksum != nullptr && Get32(header + 60) == checksum(header, 60, 0);
}

void EncodeJournal(const Journal& journal, std::vector<std::uint8_t>* out) {
  const std::size_t record_size = kRecordHeaderSize + journal.page_size;
  out->resize(kHeaderSize + journal.pages.size() * record_size);  // every byte is written below
  std::uint8_t* header = out->data();
  std::memcpy(header, kMagic, sizeof kMagic);
  header[7] = kVersion;
  Put32(header + 8, journal.page_size);
  Put32(header + 12, static_cast<std::uint32_t>(journal.pages.size()));
  Put64(header + 16, journal.original_size);
  Put64(header + 24, journal.salt);
  std::memset(header + 32, 0, 28);
  Put32(header + 60, Crc32c(header, 60));
  std::uint8_t* p = header + kHeaderSize;
  for (const JournalPage& page : journal.pages) {
    const std::vector<std::uint8_t>& original = *page.original;
    Put32(p, page.page_number);
    Put32(p + 4, RecordChecksum(&Crc32c, journal.salt, page.page_number, original.data(), original.size()));
    std::memcpy(p + kRecordHeaderSize, original.data(), original.size());
    p += record_size;
  }
}

std::vector<std::uint8_t> EncodeJournal(const Journal& journal) {
  std::vector<std::uint8_t> out;
  EncodeJournal(journal, &out);
  return out;
}

Status DecodeJournal(const std::vector<std::uint8_t>& bytes, Journal* journal) {
  if (bytes.size() < kHeaderSize) return Status::Corruption("journal: shorter than its header");
  const Checksum checksum = ChecksumOf(bytes.data());
  if (checksum == nullptr) return Status::Corruption("journal: bad magic");
  if (!IsLiveJournalHeader(bytes.data(), bytes.size())) return Status::Corruption("journal: header checksum mismatch");
  Journal j;
  j.page_size = Get32(&bytes[8]);
  const std::uint32_t count = Get32(&bytes[12]);
  j.original_size = Get64(&bytes[16]);
  j.salt = Get64(&bytes[24]);
  if (j.page_size != 2048 && j.page_size != 4096) {
    return Status::Corruption("journal: page size " + std::to_string(j.page_size));
  }
  const std::uint64_t record_size = kRecordHeaderSize + j.page_size;
  if (bytes.size() < kHeaderSize + count * record_size) {
    return Status::Corruption("journal: holds " + std::to_string(bytes.size()) + " bytes, header announces " +
                              std::to_string(count) + " pages");
  }
  const std::uint8_t* p = bytes.data() + kHeaderSize;
  for (std::uint32_t i = 0; i < count; ++i, p += record_size) {
    JournalPage page;
    page.page_number = Get32(p);
    if (Get32(p + 4) != RecordChecksum(checksum, j.salt, page.page_number, p + kRecordHeaderSize, j.page_size)) {
      return Status::Corruption("journal: record " + std::to_string(i) + " checksum mismatch");
    }
    if (std::uint64_t{page.page_number} * j.page_size >= j.original_size) {
      return Status::Corruption("journal: record " + std::to_string(i) + " page " +
                                std::to_string(page.page_number) + " beyond the original file");
    }
    page.original = std::make_shared<const std::vector<std::uint8_t>>(p + kRecordHeaderSize, p + record_size);
    j.pages.push_back(std::move(page));
  }
  *journal = std::move(j);
  return Status::Ok();
}

Status RestoreFromJournal(const Journal& journal, File* database, bool sync) {
  FileStamp before;
  JET_RETURN_IF_ERROR(database->Stamp(&before));
  for (const JournalPage& page : journal.pages) {
    JET_RETURN_IF_ERROR(database->Write(std::uint64_t{page.page_number} * journal.page_size,
                                        page.original->data(), page.original->size()));
  }
  std::uint64_t size = 0;
  JET_RETURN_IF_ERROR(database->Size(&size));
  if (size != journal.original_size) JET_RETURN_IF_ERROR(database->Truncate(journal.original_size));
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  JET_RETURN_IF_ERROR(database->SetModified(std::max(now, before.modified_ns + 1000)));
  if (sync) JET_RETURN_IF_ERROR(database->Sync());
  return Status::Ok();
}

}  // namespace jet
