#include "jet/sql/texts_ahead.h"

#include <algorithm>

namespace jet {

// The texts of one column for rows [first, end): read by the caller's
// thread as UTF-16, where they lie in `pages` or into `utf16`; converted by
// the worker into `out`.
struct TextsAhead::Batch {
  struct Entry {
    Utf16Text text;
    std::size_t offset = 0;  // where its conversion goes in `out`
    std::size_t size = 0;    // bytes converted; set by the worker
    bool read = false;       // false: left to the caller
  };

  std::size_t column = 0, first = 0, end = 0;
  CellArena utf16;
  std::vector<PageBytes> pages;
  std::vector<Entry> entries;
  std::unique_ptr<char[]> out;
  std::size_t out_capacity = 0;

  bool Holds(std::size_t row, std::size_t col) const { return col == column && first <= row && row < end; }

  bool Serve(std::size_t row, Cell* text) const {
    const Entry& entry = entries[row - first];
    if (!entry.read) return false;
    *text = Cell::EncodedTextOf(out.get() + entry.offset, entry.size);
    return true;
  }
};

TextsAhead::TextsAhead(TextEncoder encoder) : encoder_(encoder) {}

TextsAhead::~TextsAhead() = default;

bool TextsAhead::Walking(std::size_t row, std::size_t column) const {
  return fetched_ && column == last_column_ && row == last_row_ + 1;
}

bool TextsAhead::Find(std::size_t row, std::size_t column, std::size_t rows, const ReadPagesAhead& pages_ahead,
                      const ReadText& read, Cell* text) {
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
    MoveOn(std::move(pending_), std::move(spare), rows, pages_ahead, read);
    return ready_->Serve(row, text);
  }

  // A walk starts here: this row's batch, and the next one read while the
  // worker converts the first.
  worker_.WaitUntilIdle();
  std::unique_ptr<Batch> first = ready_ ? std::move(ready_) : std::make_unique<Batch>();
  std::unique_ptr<Batch> spare = pending_ ? std::move(pending_) : std::make_unique<Batch>();
  ReadBatch(row, column, rows, pages_ahead, read, first.get());
  StartConverting(first.get());
  MoveOn(std::move(first), std::move(spare), rows, pages_ahead, read);
  return ready_->Serve(row, text);
}

void TextsAhead::MoveOn(std::unique_ptr<Batch> converting, std::unique_ptr<Batch> spare, std::size_t rows,
                        const ReadPagesAhead& pages_ahead, const ReadText& read) {
  const bool more = converting->end < rows;
  if (more) ReadBatch(converting->end, converting->column, rows, pages_ahead, read, spare.get());
  worker_.WaitUntilIdle();
  ready_ = std::move(converting);
  if (more) {
    StartConverting(spare.get());
    pending_ = std::move(spare);
  }
}

void TextsAhead::ReadBatch(std::size_t first, std::size_t column, std::size_t rows, const ReadPagesAhead& pages_ahead,
                           const ReadText& read, Batch* batch) {
  batch->column = column;
  batch->first = first;
  batch->end = std::min(rows, first + kBatchRows);
  batch->utf16.Rewind(CellArena::Mark{});
  batch->pages.clear();
  batch->entries.assign(batch->end - first, Batch::Entry{});
  pages_ahead(first);
  std::size_t out_bytes = 0;
  for (std::size_t row = first; row < batch->end; ++row) {
    Batch::Entry& entry = batch->entries[row - first];
    PageBytes page;
    Utf16Text text;
    if (!read(row, &batch->utf16, &page, &text)) continue;
    if (page) batch->pages.push_back(std::move(page));
    entry = Batch::Entry{text, out_bytes, 0, true};
    out_bytes += text.count * 4;  // at most four bytes a unit, in any encoding the caller gives
  }
  if (batch->out_capacity < out_bytes) {
    batch->out = std::make_unique<char[]>(out_bytes);
    batch->out_capacity = out_bytes;
  }
}

void TextsAhead::StartConverting(Batch* batch) {
  worker_.Post([this, batch] { Convert(batch); });
}

void TextsAhead::Convert(Batch* batch) const {
  for (Batch::Entry& entry : batch->entries) {
    if (!entry.read) continue;
    entry.size = encoder_(entry.text.units, entry.text.count, batch->out.get() + entry.offset);
  }
}

}  // namespace jet
