// One fixture written twice: every marked value direct, and the same values
// given by indirect reference. Markers in the object texts (innermost first,
// so they nest):
//   {{X}}            X, or a reference to a new object holding X
//   {{2:X}}          X, or a reference to an object that holds a reference
//                    to a new object holding X
//   {{missing:/K}}   nothing, or the entry /K holding a reference to an
//                    object that holds a reference to no object
//   {{loop:/K}}      nothing, or the entry /K holding a reference to one of
//                    two objects that refer to each other
// A reader that follows every reference reads both files alike: a missing
// object and a loop read as null, as good as the absent entry.
#pragma once

#include <string>
#include <vector>

#include "testing/TestSupport.h"

namespace indirectvalues {

// The object texts with every marker replaced; Indirect chooses the form.
// New objects are numbered after the given ones.
inline std::vector<std::string> Expand(std::vector<std::string> Objects, bool Indirect) {
  const size_t given = Objects.size();
  std::vector<std::string> added;
  auto next = [&] { return given + added.size() + 1; };
  auto ref = [](size_t n) { return std::to_string(n) + " 0 R"; };
  auto hold = [&](const std::string& Value) {
    const size_t n = next();
    added.push_back(Value);
    return ref(n);
  };
  for (size_t i = 0; i < given; ++i) {
    std::string& text = Objects[i];
    for (size_t close; (close = text.find("}}")) != std::string::npos;) {
      const size_t open = text.rfind("{{", close);
      if (open == std::string::npos) break;
      const std::string inner = text.substr(open + 2, close - open - 2);
      std::string out;
      if (inner.rfind("2:", 0) == 0) {
        const std::string value = inner.substr(2);
        if (Indirect) {
          const std::string last = hold(value);
          out = hold(last);
        } else {
          out = value;
        }
      } else if (inner.rfind("missing:", 0) == 0) {
        if (Indirect) {
          // The first object names one far past every object of the file.
          out = inner.substr(8) + " " + hold("99999 0 R");
        }
      } else if (inner.rfind("loop:", 0) == 0) {
        if (Indirect) {
          const size_t a = next();
          added.push_back(ref(a + 1));
          added.push_back(ref(a));
          out = inner.substr(5) + " " + ref(a);
        }
      } else {
        out = Indirect ? hold(inner) : inner;
      }
      text.replace(open, close + 2 - open, out);
    }
  }
  Objects.insert(Objects.end(), added.begin(), added.end());
  return Objects;
}

// The two files of one fixture: direct and indirect.
struct TPair {
  std::string Direct, Indirect;
};
inline TPair Files(const std::vector<std::string>& Objects, const std::string& Header = "%PDF-1.7\n") {
  return {testsupport::AssemblePDF(Expand(Objects, false), Header),
          testsupport::AssemblePDF(Expand(Objects, true), Header)};
}

}  // namespace indirectvalues
