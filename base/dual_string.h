#pragma once
// DualString: a UTF-16 text together with its narrow (ANSI code page, here
// UTF-8) copy, plus the system's number formatting (<<) and token reading (>>).
//
// The narrow copy is derived when it is asked for, so building a long text by
// repeated << stays linear, and values read by >> are only marked as consumed
// until the text is next looked at, so reading a long text value by value
// stays linear too. What callers see is always the current wide text and its
// narrow form (or exactly the bytes given, after a narrow assignment). Because
// wide() and narrow() may bring the stored text up to date, one DualString must
// not be read from two threads at once.
#include <cstdint>
#include <string>

// Narrow text (length in bytes; -1: up to the terminating zero, which is not
// part of the result) to UTF-16. Empty for a null text or a length below -1.
std::u16string ansiToWide(const char* text, std::int32_t length = -1);
// UTF-16 (length in code units; -1: up to the terminating zero) to narrow text.
// Lone surrogates outside U+DC80..U+DCFF become the default character U+FFFD.
std::string wideToAnsi(const char16_t* text, std::int32_t length = -1);
std::string toNarrow(const std::u16string& wide);
std::u16string toWide(const std::string& narrow);

class DualString {
 public:
  DualString() = default;
  DualString(const char16_t* text);
  DualString(const std::u16string& text);
  DualString(std::u16string&& text);
  explicit DualString(char16_t c);
  DualString(const char* text);
  DualString(const std::string& bytes);

  const std::u16string& wide() const {
    dropConsumed();
    return wide_;
  }
  const std::string& narrow() const;

  void assign(const char16_t* text);
  void assign(const std::u16string& text);
  void assign(const char* text);
  void assign(const std::string& bytes);

  // narrow := the narrow form of source's wide text. On the string itself this
  // brings the narrow copy back in step with the wide text.
  void updateNarrow(const DualString& source);
  void updateNarrow();
  // wide := narrowAsWide().
  void updateWide();
  // The narrow copy converted to UTF-16, without changing the string.
  std::u16string narrowAsWide() const;

  // Appends the value as a default wide output string stream writes it:
  // integers in plain decimal; doubles in the general format with 6
  // significant digits and an exponent of at least three digits (1e+006);
  // narrow text widened byte by byte (bytes 0..255 to U+0000..U+00FF).
  DualString& operator<<(std::int32_t value);
  DualString& operator<<(std::int64_t value);
  DualString& operator<<(double value);
  DualString& operator<<(char16_t c);
  DualString& operator<<(char c);  // one narrow character, widened like narrow text
  DualString& operator<<(const char16_t* text);
  DualString& operator<<(const std::u16string& text);
  DualString& operator<<(const char* text);

  DualString& append(char16_t c);
  DualString& append(const char16_t* text);
  DualString& append(const DualString& other);

  // Takes the next value off the front: white space is skipped, then one
  // integer (optional sign, decimal digits, within 32 bits), double (optional
  // sign, digits with optional point and fraction, optional exponent) or word
  // (up to the next white space) is read. When nothing parses the target is
  // 0 / 0.0 / empty and the text is left unchanged; otherwise the skipped
  // space and the value are removed.
  DualString& operator>>(std::int32_t& value);
  DualString& operator>>(double& value);
  DualString& operator>>(std::u16string& word);
  DualString& operator>>(DualString& word);

 private:
  void wideChanged() { narrowValid_ = false; }
  void dropConsumed() const {
    if (consumed_ > 0) {
      wide_.erase(0, consumed_);
      consumed_ = 0;
    }
  }

  // The text is wide_ from position consumed_ on.
  mutable std::u16string wide_;
  mutable std::size_t consumed_ = 0;
  mutable std::string narrow_;
  mutable bool narrowValid_ = true;
};

// The wide text of a DualString built from the value.
std::u16string toWstring(char16_t c);
std::u16string toWstring(const char16_t* text);
std::u16string toWstring(const DualString& s);

// Formatting and reading rules of DualString, for callers that work on plain strings.
std::u16string formatDouble(double value);
bool isWideSpace(char16_t c);
