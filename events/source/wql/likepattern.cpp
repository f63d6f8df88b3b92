// LIKE patterns: the pattern text compiled into runs of fixed length between its %, and the
// match of a text against them. A '%text%' pattern becomes a case-insensitive substring search
// with a pre-folded needle, eight characters at a time with SSE2.
#include "events/source/wql/querynodes.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::wql {
namespace {

// Finds the folded needle in text[from, to), returning the start or -1.
qsizetype FindFolded(const QChar* text, qsizetype from, qsizetype to,
                     const std::u16string& needle) {
  const qsizetype m = qsizetype(needle.size());
  const qsizetype last = to - m;
  if (m == 0) {
    return from;
  }
  const char16_t* n = needle.data();
  const char16_t first = n[0];
  const auto* t = reinterpret_cast<const char16_t*>(text);
  auto restMatches = [&](qsizetype i) {
    for (qsizetype j = 1; j < m; ++j) {
      if (Fold(t[i + j]) != n[j]) {
        return false;
      }
    }
    return true;
  };
  qsizetype i = from;
#if defined(__SSE2__)
  // Eight positions at a time: a position is a candidate when its first and its last character
  // may fold to the needle's, that is equal one of the two ASCII cases or lie beyond ASCII.
  const char16_t lastChar = n[m - 1];
  if (first < 0x80 && lastChar < 0x80) {
    const __m128i first1 = _mm_set1_epi16(short(first));
    const __m128i first2 = _mm_set1_epi16(short(Upper(first)));
    const __m128i last1 = _mm_set1_epi16(short(lastChar));
    const __m128i last2 = _mm_set1_epi16(short(Upper(lastChar)));
    const __m128i nonAscii = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    auto candidates = [&](__m128i v, __m128i c1, __m128i c2) {
      const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, nonAscii), zero);
      return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, c1), _mm_cmpeq_epi16(v, c2)),
                          _mm_andnot_si128(ascii, _mm_cmpeq_epi16(zero, zero)));
    };
    for (; i + 7 <= last; i += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + m - 1));
      unsigned mask = unsigned(_mm_movemask_epi8(
          _mm_and_si128(candidates(a, first1, first2), candidates(b, last1, last2))));
      while (mask != 0) {
        const int bit = __builtin_ctz(mask);
        const qsizetype at = i + bit / 2;
        if (Fold(t[at]) == first && restMatches(at)) {
          return at;
        }
        mask &= ~(3u << bit);
      }
    }
  }
#endif
  if (first < 0x80) {
    // An ASCII first character: one of two code units, or a rare non-ASCII one folding to it.
    const char16_t other = Upper(first);
    for (; i <= last; ++i) {
      const char16_t c = t[i];
      if ((c == first || c == other || (c >= 0x80 && Fold(c) == first)) && restMatches(i)) {
        return i;
      }
    }
  } else {
    for (; i <= last; ++i) {
      if (Fold(t[i]) == first && restMatches(i)) {
        return i;
      }
    }
  }
  return -1;
}

}  // namespace

inline bool LikePattern::RunAt(const Run& run, const QChar* text, qsizetype pos) const {
  const auto* t = reinterpret_cast<const char16_t*>(text) + pos;
  const qsizetype n = run.size();
  if (run.plain) {
    const char16_t* l = run.literal.data();
    for (qsizetype i = 0; i < n; ++i) {
      if (Fold(t[i]) != l[i]) {
        return false;
      }
    }
    return true;
  }
  for (qsizetype i = 0; i < n; ++i) {
    const Element& e = run.elements[size_t(i)];
    switch (e.kind) {
      case Element::Char:
        if (Fold(t[i]) != e.ch) {
          return false;
        }
        break;
      case Element::AnyChar:
        break;
      case Element::Set:
        if (!sets[e.set].Contains(t[i])) {
          return false;
        }
        break;
    }
  }
  return true;
}

inline qsizetype LikePattern::Find(const Run& run, const QChar* text, qsizetype from,
                                   qsizetype to) const {
  if (run.plain) {
    return FindFolded(text, from, to, run.literal);
  }
  for (qsizetype i = from; i + run.size() <= to; ++i) {
    if (RunAt(run, text, i)) {
      return i;
    }
  }
  return -1;
}

// Fixed-length runs separated by % match when each is found leftmost after the one before,
// the first pinned to the start and the last to the end unless a % stands there.
bool LikePattern::Matches(QStringView text) const {
  const QChar* t = text.data();
  qsizetype begin = 0;
  qsizetype end = text.size();
  size_t first = 0;
  size_t last = runs.size();
  if (runs.empty()) {
    return anyPercent || text.isEmpty();
  }
  if (!anyPercent) {
    return end == runs[0].size() && RunAt(runs[0], t, 0);
  }
  if (!leadingAny) {
    const Run& run = runs.front();
    if (run.size() > end || !RunAt(run, t, 0)) {
      return false;
    }
    begin = run.size();
    ++first;
  }
  if (!trailingAny && last > first) {
    const Run& run = runs.back();
    if (end - run.size() < begin || !RunAt(run, t, end - run.size())) {
      return false;
    }
    end -= run.size();
    --last;
  }
  for (size_t r = first; r < last; ++r) {
    const qsizetype at = Find(runs[r], t, begin, end);
    if (at < 0) {
      return false;
    }
    begin = at + runs[r].size();
  }
  return true;
}

Status LikePattern::Compile(const QString& text, const std::vector<qsizetype>& sourcePositions,
                            LikePattern& like) {
  const qsizetype n = text.size();
  Run run;
  auto finishRun = [&] {
    if (!run.elements.empty()) {
      like.runs.push_back(std::move(run));
    }
    run = Run();
  };
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (c == u'%') {
      like.anyPercent = true;
      if (i == 0) {
        like.leadingAny = true;
      }
      if (i == n - 1) {
        like.trailingAny = true;
      }
      finishRun();
      continue;
    }
    Element element;
    if (c == u'_') {
      element.kind = Element::AnyChar;
      run.plain = false;
    } else if (c == u'[') {
      CharSet set;
      qsizetype j = i + 1;
      if (j < n && text[j] == u'^') {
        set.negated = true;
        ++j;
      }
      bool closed = false;
      for (; j < n; ++j) {
        const char16_t s = text[j].unicode();
        if (s == u']') {
          closed = true;
          break;
        }
        if (j + 2 < n && text[j + 1] == u'-' && text[j + 2] != u']') {
          const char16_t hi = text[j + 2].unicode();
          set.ranges.emplace_back(std::min(s, hi), std::max(s, hi));
          j += 2;
        } else {
          set.ranges.emplace_back(s, s);
        }
      }
      if (!closed) {
        const qsizetype at = sourcePositions[size_t(i)];
        return QueryError(QStringLiteral("Unclosed \"[\" in the LIKE pattern%1.").arg(Place(at)),
                          at,
                          QStringLiteral("End the set of characters with \"]\"; to match a \"[\" "
                                         "itself, write \"[[]\"."));
      }
      set.Prepare();
      element.kind = Element::Set;
      element.set = quint16(like.sets.size());
      like.sets.push_back(std::move(set));
      run.plain = false;
      i = j;
    } else {
      element.ch = Fold(c);
      run.literal.push_back(element.ch);
    }
    run.elements.push_back(element);
  }
  finishRun();
  return {};
}

}  // namespace corvane::wql
