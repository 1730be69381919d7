#include "jet/sql/texts_ahead.h"

#include <algorithm>

namespace jet {

// The texts of one column for rows [first, end): read by the caller's
// thread as UTF-16, where they lie in `pages` or into `utf16`; converted by
// the worker, each into a string of its own that the caller may take.
struct TextsAhead::Batch {
  struct Entry {
    Utf16Text text;
    bool read = false;  // false: left to the caller (or taken by it)
  };

  std::size_t column = 0, first = 0, end = 0;
  CellArena utf16;
  std::vector<PageBytes> pages;
  std::vector<Entry> entries;
  std::vector<std::string> converted;  // by entry; strings taken come back as the caller's old ones
  std::unique_ptr<char[]> scratch;     // the worker's
  std::size_t scratch_capacity = 0;

  bool Holds(std::size_t row, std::size_t col) const { return col == column && first <= row && row < end; }

  bool Serve(std::size_t row, Cell* text) const {
    if (!entries[row - first].read) return false;
    const std::string& done = converted[row - first];
    *text = Cell::EncodedTextOf(done.data(), done.size());
    return true;
  }
};

TextsAhead::TextsAhead(TextEncoder encoder) : encoder_(encoder) {}

TextsAhead::~TextsAhead() = default;

bool TextsAhead::Walking(std::size_t row, std::size_t column) const {
  return fetched_ && column == last_column_ && row == last_row_ + 1;
}

bool TextsAhead::Find(std::size_t row, std::size_t column, std::size_t rows, Source& source, Cell* text) {
  const bool walking = Walking(row, column);
  fetched_ = true;
  last_row_ = row;
  last_column_ = column;
  if (ready_ && ready_->Holds(row, column)) return ready_->Serve(row, text);
  if (!walking || !worker_.Start()) return false;

  if (pending_ && pending_->Holds(row, column)) {
    // The walk has reached the batch being converted: the one after it is
    // read meanwhile, into the batch just used up.
    std::unique_ptr<Batch> spare = ready_ ? std::move(ready_) : std::make_unique<Batch>();
    MoveOn(std::move(pending_), std::move(spare), rows, source);
    return ready_->Serve(row, text);
  }

  // A walk starts here: this row's batch, and the next one read while the
  // worker converts the first.
  worker_.WaitUntilIdle();
  std::unique_ptr<Batch> first = ready_ ? std::move(ready_) : std::make_unique<Batch>();
  std::unique_ptr<Batch> spare = pending_ ? std::move(pending_) : std::make_unique<Batch>();
  ReadBatch(row, column, rows, source, first.get());
  StartConverting(first.get());
  MoveOn(std::move(first), std::move(spare), rows, source);
  return ready_->Serve(row, text);
}

bool TextsAhead::Take(std::size_t row, std::size_t column, std::string* text) {
  if (!ready_ || !ready_->Holds(row, column) || !ready_->entries[row - ready_->first].read) return false;
  ready_->entries[row - ready_->first].read = false;  // fetched again, it is read as if never read ahead
  text->swap(ready_->converted[row - ready_->first]);
  return true;
}

void TextsAhead::MoveOn(std::unique_ptr<Batch> converting, std::unique_ptr<Batch> spare, std::size_t rows,
                        Source& source) {
  const bool more = converting->end < rows;
  if (more) ReadBatch(converting->end, converting->column, rows, source, spare.get());
  worker_.WaitUntilIdle();
  ready_ = std::move(converting);
  if (more) {
    StartConverting(spare.get());
    pending_ = std::move(spare);
  }
}

void TextsAhead::ReadBatch(std::size_t first, std::size_t column, std::size_t rows, Source& source, Batch* batch) {
  batch->column = column;
  batch->first = first;
  batch->end = std::min(rows, first + kBatchRows);
  batch->utf16.Rewind(CellArena::Mark{});
  batch->pages.clear();
  batch->entries.assign(batch->end - first, Batch::Entry{});
  batch->converted.resize(batch->entries.size());
  source.ReadPagesAhead(first);
  for (std::size_t row = first; row < batch->end; ++row) {
    PageBytes page;
    Utf16Text text;
    if (!source.ReadText(row, &batch->utf16, &page, &text)) continue;
    if (page) batch->pages.push_back(std::move(page));
    batch->entries[row - first] = Batch::Entry{text, true};
  }
}

void TextsAhead::StartConverting(Batch* batch) {
  worker_.Post([this, batch] { Convert(batch); });
}

void TextsAhead::Convert(Batch* batch) const {
  for (std::size_t i = 0; i < batch->entries.size(); ++i) {
    const Batch::Entry& entry = batch->entries[i];
    if (!entry.read) continue;
    // At most four bytes a unit, in any encoding the caller gives.  Into a
    // buffer first: sizing the string to that would clear every byte.
    const std::size_t most = entry.text.count * 4;
    if (batch->scratch_capacity < most) {
      batch->scratch = std::make_unique<char[]>(most);
      batch->scratch_capacity = most;
    }
    const std::size_t size = encoder_(entry.text.units, entry.text.count, batch->scratch.get());
    batch->converted[i].assign(batch->scratch.get(), size);
  }
}

}  // namespace jet
