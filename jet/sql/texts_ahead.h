// Long texts of a result, read ahead a batch of rows at a time and
// converted to the caller's encoding on a second thread.
//
// A listing walks its result row after row and fetches every memo.  Reading
// a memo (its pages, its decoding) and converting it are two halves of the
// work, so they run side by side: while the worker converts one batch, the
// caller's thread reads the next from the file, and then hands the worker
// that one as it starts on the converted batch.
//
// Invariant: the caller's thread alone reads the file, and touches a batch
// handed to the worker only once the worker is idle again (jet/sql/
// worker.h).  The file is read only inside the caller's Fetch, under its
// lock; the worker reads only the units a batch points it to, in pages the
// batch keeps from being handed out again.
//
// A batch is read only for a column walked in row order; any other fetch,
// a value that is no text, and a value that cannot be read are left to the
// caller, who reads them as before (and reports why one cannot be read).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "jet/cell.h"
#include "jet/page_cache.h"
#include "jet/sql/worker.h"

namespace jet {

class TextsAhead {
 public:
  // What a walk reads, on the caller's thread.  An interface rather than
  // callbacks: it is asked on every fetch of a listing.
  class Source {
   public:
    virtual ~Source() = default;
    // The text of (row, the walked column) as UTF-16LE units, in its page
    // (which *page then keeps) or in `arena`: false when it is not a text
    // or cannot be read.
    virtual bool ReadText(std::size_t row, CellArena* arena, PageBytes* page, Utf16Text* text) = 0;
    // Reads ahead the file's pages for rows from `row` on.
    virtual void ReadPagesAhead(std::size_t row) = 0;
  };

  static constexpr std::size_t kBatchRows = 256;

  explicit TextsAhead(TextEncoder encoder);
  ~TextsAhead();
  TextsAhead(const TextsAhead&) = delete;
  TextsAhead& operator=(const TextsAhead&) = delete;

  // The converted text of (row, column) of a result of `rows` rows, in a
  // batch read ahead: read now if the walk has just reached it.  False when
  // the value is left to the caller.  The cell points into the batch and
  // stays valid until the next call.
  bool Find(std::size_t row, std::size_t column, std::size_t rows, Source& source, Cell* text);
  // The text Find just gave for (row, column), moved into *text rather than
  // copied; *text's old memory is kept for a later batch.  False when the
  // batch holds no such text.
  bool Take(std::size_t row, std::size_t column, std::string* text);

 private:
  struct Batch;

  bool Walking(std::size_t row, std::size_t column) const;
  // `converting` is with the worker: reads the batch after it into `spare`
  // meanwhile, then serves `converting` and hands `spare` to the worker.
  void MoveOn(std::unique_ptr<Batch> converting, std::unique_ptr<Batch> spare, std::size_t rows, Source& source);
  void ReadBatch(std::size_t first, std::size_t column, std::size_t rows, Source& source, Batch* batch);
  void StartConverting(Batch* batch);
  void Convert(Batch* batch) const;

  const TextEncoder encoder_;
  std::unique_ptr<Batch> ready_;    // converted, being fetched from
  std::unique_ptr<Batch> pending_;  // handed to the worker (or empty)
  std::size_t last_row_ = 0, last_column_ = 0;
  bool fetched_ = false;            // last_row_/last_column_ are set
  // Declared last: destroyed first, so no conversion outlives its batch.
  Worker worker_;
};

}  // namespace jet
