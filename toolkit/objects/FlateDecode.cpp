/*
 * Inflates a source on demand and hands the result out byte by byte. Reads go through the
 * predictor, if there is one, or straight to NextRaw, which takes from Window and calls Produce
 * when it is empty. Produce creates the inflater and buffers at the first read; Release drops them
 * at the end, after which only Reset makes reading possible again.
 */
#include "FlateDecode.h"

#include "FilterStream.h"
#include "StreamExceptions.h"

namespace toolkit {
namespace {
constexpr size_t kInputChunk = 16 * 1024;
constexpr size_t kWindowSize = 32 * 1024;
}  // namespace

TznFlateDecode::TznFlateDecode(TznFilterStream* Stream, TznStream* Source_, int32_t Predictor_, int32_t Columns,
                               int32_t Colors, int32_t BitsPerComponent)
    : Source(Source_) {
  if (Predictor_ != 1) {
    Predictor = std::make_unique<TznStreamPredictor>(Stream, Predictor_, Columns, Colors, BitsPerComponent);
    if (!Predictor->IsUsable()) Predictor.reset();
  }
}

void TznFlateDecode::Reset() {
  if (!Source) throw ExInvalidStream();
  Source->Reset();
  Release();
  Ended = false;
  // This has to follow Release, which copies the old inflater's status into Status.
  Status = engine::FlateStatus::Ok;
  SourceEnded = false;
  if (Predictor) Predictor->Reset();
}

void TznFlateDecode::Release() {
  // The status must be saved before the inflater goes, since GetStatus falls back on it.
  if (Inflater) Status = Inflater->Status();
  Inflater.reset();
  // Assigning a new vector gives the memory back; clear() would keep the capacity.
  Input = std::vector<uint8_t>();
  Window = std::vector<uint8_t>();
  InputPos = InputLen = 0;
  WindowIndex = Remain = 0;
}

bool TznFlateDecode::Produce() {
  if (!Source) throw ExInvalidStream();
  if (Ended) return false;
  if (!Inflater) {
    Inflater = std::make_unique<engine::TFlateInflater>();
    Input.resize(kInputChunk);
    Window.resize(kWindowSize);
  }
  while (!Inflater->Finished()) {
    if (InputPos == InputLen && !SourceEnded) {
      // Byte reads, so that every source (the end-of-data stream included)
      // delivers what its ReadByte gives.
      InputPos = InputLen = 0;
      while (InputLen < Input.size()) {
        const int32_t b = Source->ReadByte();
        if (b < 0) {
          SourceEnded = true;
          break;
        }
        Input[InputLen++] = static_cast<uint8_t>(b);
      }
    }
    size_t used = 0;
    const size_t made =
        Inflater->Inflate(Input.data() + InputPos, InputLen - InputPos, used, Window.data(), Window.size(), SourceEnded);
    InputPos += used;
    if (made == 0 && used == 0 && InputPos < InputLen) break;  // no progress: give up
    // A call yields at most one window: 40,000 bytes of output need at least two calls, as the
    // window holds 32,768.
    if (made > 0) {
      WindowIndex = 0;
      Remain = made;
      return true;
    }
  }
  Release();
  Ended = true;
  return false;
}

int32_t TznFlateDecode::NextRaw(bool Consume) {
  if (Remain == 0 && !Produce()) return -1;
  const int32_t b = Window[WindowIndex];
  if (Consume) {
    ++WindowIndex;
    --Remain;
  }
  return b;
}

int32_t TznFlateDecode::ReadRawByte() { return NextRaw(true); }

int32_t TznFlateDecode::PeekByte() { return Predictor ? Predictor->PeekByte() : NextRaw(false); }

int32_t TznFlateDecode::ReadByte() { return Predictor ? Predictor->ReadByte() : NextRaw(true); }

}  // namespace toolkit
