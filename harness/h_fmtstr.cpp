/*
 * Builds a message in one static buffer by copying plain text and expanding directives from left
 * to right. FmtStr hands each directive to convertObject, which takes the arguments from the
 * shared va_list, gets digits from numberAsString and pads the result in a work buffer; FmtStr
 * then copies as much as fits. Each call overwrites the previous message.
 */
#include "h_fmtstr.h"

#include <cstdarg>
#include <cstring>

namespace {

constexpr int BUF_SIZE = 256;
char myBuf[BUF_SIZE];

int myLStrLength(const char* str) { return static_cast<int>(std::strlen(str)); }

// strchr also finds the terminating zero, so without the first test the flag loop would run past
// the end of the format.
int stringContains(const char* str, char c) { return c != '\0' && std::strchr(str, c) != nullptr; }

char toUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Converts the directive whose text starts at |cs| (the character after "%") into |ds|, taking its
// arguments from |ap|; |flen| receives the length written. Returns the position after the
// directive, or null when the conversion character is not one of the seven.
const char* convertObject(const char* cs, char* ds, std::va_list& ap, int& flen) {
  bool left = false;
  bool alternate = false;
  while (stringContains("-+ #", *cs)) {
    if (*cs == '-') left = true;
    if (*cs == '#') alternate = true;
    ++cs;
  }
  char fill = ' ';
  if (*cs == '0') {
    fill = '0';
    ++cs;
  }
  long width = 0;
  if (*cs == '*') {
    width = static_cast<INT16>(va_arg(ap, int));
    ++cs;
  } else {
    while (*cs >= '0' && *cs <= '9') {
      // Stops growing once past the buffer size, so a long digit string cannot overflow: 99999
      // stays at 999 and is cut to 255 below.
      if (width < BUF_SIZE) width = width * 10 + (*cs - '0');
      ++cs;
    }
  }
  long precision = -1;
  if (*cs == '.') {
    ++cs;
    if (*cs == '*') {
      precision = static_cast<INT16>(va_arg(ap, int));
      ++cs;
    } else {
      precision = 0;
      while (*cs >= '0' && *cs <= '9') {
        if (precision < BUF_SIZE) precision = precision * 10 + (*cs - '0');
        ++cs;
      }
    }
  }
  bool is_long = false;
  if (*cs == 'l') {
    is_long = true;
    ++cs;
  }

  // The longest number is a 32-bit octal value with its prefix: 12 characters and the terminator.
  char buf[16];
  const char* text = buf;
  int text_len = 0;
  const char conversion = *cs;
  switch (conversion) {
    case 'd': {
      // Without "l" the value is cut to 16 bits, so 40000 prints as -25536.
      INT32 val = is_long ? static_cast<INT32>(va_arg(ap, int)) : static_cast<INT16>(va_arg(ap, int));
      text_len = static_cast<int>(numberAsString(val, -10, buf) - buf);
      break;
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X': {
      INT32 val =
          is_long ? static_cast<INT32>(va_arg(ap, int)) : static_cast<INT32>(static_cast<WORD>(va_arg(ap, int)));
      const int radix = conversion == 'u' ? 10 : conversion == 'o' ? 8 : 16;
      char* out = buf;
      if (alternate && val != 0 && radix == 8) *out++ = '0';
      if (alternate && val != 0 && radix == 16) {
        *out++ = '0';
        *out++ = 'x';
      }
      out = numberAsString(val, radix, out);
      text_len = static_cast<int>(out - buf);
      // The digits are already upper case, so only the "x" of the prefix changes: 255 with "#"
      // gives 0xFF for x and 0XFF for X.
      if (conversion == 'X') {
        for (int i = 0; i < text_len; ++i) buf[i] = toUpper(buf[i]);
      }
      break;
    }
    case 'c':
      buf[0] = static_cast<char>(va_arg(ap, int));
      text_len = 1;
      break;
    case 's': {
      const char* s = va_arg(ap, const char*);
      text = s != nullptr ? s : "(null)";
      text_len = myLStrLength(text);
      if (precision > 0 && text_len > precision) text_len = static_cast<int>(precision);
      break;
    }
    default:
      // A format that ends inside a directive also lands here, so the caller never steps over its
      // terminator.
      return nullptr;
  }

  // One directive fills at most the work buffer; longer results would not fit the message anyway.
  if (text_len > BUF_SIZE - 1) text_len = BUF_SIZE - 1;
  // With text and width both at most 255, padding plus text fits the caller's work buffer.
  if (width > BUF_SIZE - 1) width = BUF_SIZE - 1;
  const int pad = width > text_len ? static_cast<int>(width) - text_len : 0;
  char* out = ds;
  if (!left) out = static_cast<char*>(std::memset(out, fill, static_cast<std::size_t>(pad))) + pad;
  std::memcpy(out, text, static_cast<std::size_t>(text_len));
  out += text_len;
  if (left) out = static_cast<char*>(std::memset(out, fill, static_cast<std::size_t>(pad))) + pad;
  flen = static_cast<int>(out - ds);
  return cs + 1;
}

}  // namespace

char* numberAsString(INT32 val, int radix, char* outCh) {
  // Digits come out least significant first; the magnitude is unsigned so that the most negative
  // value converts too.
  UINT32 magnitude = static_cast<UINT32>(val);
  // For -5 in base -10 the base becomes 10, "-" is written and the unsigned negation turns
  // 4294967291 into 5.
  if (radix < 0) {
    radix = -radix;
    if (val < 0) {
      *outCh++ = '-';
      magnitude = 0u - magnitude;
    }
  }
  char digits[33];
  int n = 0;
  // The body runs at least once so that zero gives "0".
  do {
    digits[n++] = "0123456789ABCDEF"[magnitude % static_cast<UINT32>(radix)];
    magnitude /= static_cast<UINT32>(radix);
  } while (magnitude != 0);
  while (n > 0) *outCh++ = digits[--n];
  *outCh = '\0';
  return outCh;
}

char* FmtStr(const char* inpCh, ...) {
  std::va_list ap;
  va_start(ap, inpCh);
  char* outCh = myBuf;
  // Keeps the last byte free for the terminating zero.
  char* const last = myBuf + BUF_SIZE - 1;
  while (*inpCh != '\0' && outCh < last) {
    if (*inpCh != '%') {
      *outCh++ = *inpCh++;
      continue;
    }
    if (inpCh[1] == '%') {
      *outCh++ = '%';
      inpCh += 2;
      continue;
    }
    char work[BUF_SIZE];
    int myBufLen = 0;
    const char* next = convertObject(inpCh + 1, work, ap, myBufLen);
    if (next == nullptr) {
      // Skips just the "%", so "%q" comes out as "q".
      ++inpCh;
      continue;
    }
    const int room = static_cast<int>(last - outCh);
    if (myBufLen > room) myBufLen = room;
    std::memcpy(outCh, work, static_cast<std::size_t>(myBufLen));
    outCh += myBufLen;
    inpCh = next;
  }
  *outCh = '\0';
  va_end(ap);
  return myBuf;
}
