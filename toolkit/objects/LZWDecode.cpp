/*
 * Turns variable-width LZW codes into bytes, one sequence at a time. NextRaw hands out Sequence
 * and calls DecodeNext when it is spent; DecodeNext takes a code from ReadCode, rebuilds its bytes
 * and, while the table has room, stores the previous sequence plus the new first byte as an entry.
 * A clear code restarts the table; an end code, a bad code or the source's end stops decoding
 * until Reset.
 */
#include "LZWDecode.h"

#include "FilterStream.h"
#include "StreamExceptions.h"

namespace toolkit {

TznLZWDecode::TznLZWDecode(TznFilterStream* Stream, TznStream* Source_, int32_t Predictor_, int32_t Columns,
                           int32_t Colors, int32_t BitsPerComponent, int32_t EarlyChange_)
    : Source(Source_), EarlyChange(EarlyChange_ != 0 ? 1 : 0) {
  // Single bytes are fixed entries, so ClearTable need not rebuild them; Head -1 marks that
  // nothing comes before.
  for (int32_t c = 0; c < 256; ++c) Table[static_cast<size_t>(c)] = Entry{1, -1, static_cast<uint8_t>(c)};
  if (Predictor_ != 1) {
    Predictor = std::make_unique<TznStreamPredictor>(Stream, Predictor_, Columns, Colors, BitsPerComponent);
    if (!Predictor->IsUsable()) Predictor.reset();
  }
  ClearTable();
}

void TznLZWDecode::ClearTable() {
  // Entries from 258 up are left as they are: lowering NextCode alone puts them out of reach.
  NextCode = 258;
  CodeWidth = 9;
  SequenceLength = 0;
  SequenceIndex = 0;
  First = true;
}

void TznLZWDecode::Reset() {
  if (!Source) throw ExInvalidStream();
  Source->Reset();
  AtEnd = false;
  InputBits = 0;
  InputBuffer = 0;
  ClearTable();
  if (Predictor) Predictor->Reset();
}

int32_t TznLZWDecode::ReadCode() {
  while (InputBits < CodeWidth) {
    const int32_t b = Source->ReadByte();
    if (b < 0) return -1;
    InputBuffer = (InputBuffer << 8) | static_cast<uint32_t>(b);
    InputBits += 8;
  }
  // The oldest bits come first: bytes 0x80 0x0B hold 16 bits, the top 9 give code 256 and 7 stay
  // for the next code.
  InputBits -= CodeWidth;
  return static_cast<int32_t>((InputBuffer >> InputBits) & ((1u << CodeWidth) - 1));
}

bool TznLZWDecode::DecodeNext() {
  if (!Source) throw ExInvalidStream();
  for (;;) {
    if (AtEnd) return false;
    const int32_t code = ReadCode();
    if (code < 0 || code == 257) {
      AtEnd = true;
      return false;
    }
    if (code == 256) {
      ClearTable();
      continue;
    }
    const int32_t previousLength = SequenceLength;
    if (code < 256) {
      Sequence[0] = static_cast<uint8_t>(code);
      SequenceLength = 1;
    } else if (code < NextCode) {
      const int32_t length = Table[static_cast<size_t>(code)].Length;
      int32_t c = code;
      // An entry holds only its last byte and the code before it, so the sequence is filled from
      // the back.
      for (int32_t i = length - 1; i >= 0; --i) {
        Sequence[static_cast<size_t>(i)] = Table[static_cast<size_t>(c)].Tail;
        c = Table[static_cast<size_t>(c)].Head;
      }
      SequenceLength = length;
    } else if (code == NextCode && !First && previousLength > 0 && previousLength < kTableSize) {
      // The entry being built: the previous sequence and its own first byte.
      Sequence[static_cast<size_t>(previousLength)] = Sequence[0];
      // If code 97 is followed by 258 while NextCode is 258, the result is "aa", and entry 258 is
      // stored further down.
      SequenceLength = previousLength + 1;
    } else {
      AtEnd = true;
      return false;
    }
    NewChar = Sequence[0];
    // The first code after a clear has no predecessor, so it adds no entry.
    if (First) {
      First = false;
    } else if (NextCode < kTableSize) {
      // A full table takes no further entries until a clear code.
      Table[static_cast<size_t>(NextCode)] = Entry{previousLength + 1, PreviousCode, static_cast<uint8_t>(NewChar)};
      ++NextCode;
      // With EarlyChange 1 the width grows to 10 once entry 510 is stored, with 0 once entry 511
      // is.
      const int32_t reach = NextCode + EarlyChange;
      if (reach == 512) CodeWidth = 10;
      else if (reach == 1024) CodeWidth = 11;
      else if (reach == 2048) CodeWidth = 12;
    }
    PreviousCode = code;
    SequenceIndex = 0;
    return true;
  }
}

int32_t TznLZWDecode::NextRaw(bool Consume) {
  if (SequenceIndex >= SequenceLength && !DecodeNext()) return -1;
  const int32_t b = Sequence[static_cast<size_t>(SequenceIndex)];
  if (Consume) ++SequenceIndex;
  return b;
}

int32_t TznLZWDecode::ReadRawByte() { return NextRaw(true); }

int32_t TznLZWDecode::PeekByte() { return Predictor ? Predictor->PeekByte() : NextRaw(false); }

int32_t TznLZWDecode::ReadByte() { return Predictor ? Predictor->ReadByte() : NextRaw(true); }

int64_t TznLZWDecode::GetPosition() { return Source ? Source->GetPosition() : -1; }

}  // namespace toolkit
