// What the page tree needs of the painter that writes its current page: the
// content writer's TPDFPainter implements it, so the page tree owns and
// drives its painter without the writer's declarations.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace engine {

class TPDFPagePainter {
 public:
  virtual ~TPDFPagePainter() = default;

  // Empties the content and resets the pending state.
  virtual void Clear() = 0;
  // The whole content written so far.
  virtual std::string GetContent() const = 0;
  // Replaces the content with existing page content; no flush.
  virtual void SetContent(const std::string& text) = 0;
  // Has Handler called after each painter operation; an empty one detaches.
  virtual void SetFlushHandler(std::function<void()> Handler) = 0;

  int32_t Precision = 4;  // most decimals of every number written
};

}  // namespace engine
