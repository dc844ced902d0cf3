#include "selvarind/json/byte_text.hpp"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define SELVARIND_WIDE_WINDOWS 1
#endif

namespace selvarind::json::detail {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Byte strings this many windows long (about 70 elements) or shorter are
// taken by the portable code alone.
constexpr std::size_t kShortWindows = 4;

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Bytes that would make a number longer than the plain form.
bool continues_number(char c) { return is_digit(c) || c == '.' || c == 'e' || c == 'E'; }

// One bit per byte of the 64 bytes at p, set for each byte that is not an
// ASCII digit. Per word: x & 0x7F plus 0x76 reaches 0x80 exactly when it is
// 10 or more and never carries into the next byte; the multiplication then
// gathers the eight top bits into one byte.
std::uint64_t non_digit_bits(const char* p) {
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) {
        std::uint64_t w;
        std::memcpy(&w, p + 8 * k, 8);
        const std::uint64_t x = w ^ (kOnes * '0');
        const std::uint64_t tops = (((x & ~kHighBits) + kOnes * 0x76) | x) & kHighBits;
        bits |= ((tops >> 7) * 0x0102040810204080ULL) >> 56 << (8 * k);
    }
    return bits;
}

// The number written by the `length` (1 to 3) digits at p; reads four bytes.
unsigned digits_value(const char* p, unsigned length) {
    std::uint32_t x;
    std::memcpy(&x, p, 4);
    // Right-align the digits as a four-digit number ("7" -> "0007"), then
    // combine neighbouring digits into pairs and the two pairs.
    x = (x ^ 0x30303030u) << (32 - 8 * length);
    x = x * 10 + (x >> 8);
    return (x & 0xFF) * 100 + ((x >> 16) & 0xFF);
}

// What decoding one 64-byte window of a run gave.
struct WindowStep {
    unsigned taken = 0;  // elements decoded
    unsigned end = 0;    // window index of the byte after the last of them
    unsigned next = 0;   // window index where the next window starts
    bool stop = false;   // the run ends in this window
};

// The general decoder of a window that starts at an element: takes elements
// until one is not of the plain form or not followed by a comma.
WindowStep decode_window_slow(const char* w, std::uint8_t* out, std::size_t max) {
    WindowStep step;
    unsigned from = 0;  // start of the current element
    for (std::uint64_t ends = non_digit_bits(w); ends != 0; ends &= ends - 1) {
        const auto end = static_cast<unsigned>(std::countr_zero(ends));
        const unsigned length = end - from;
        const char* p = w + from;
        step.stop = true;
        if (length - 1 > 2) return step;  // none, or more than three digits
        const unsigned value = digits_value(p, length);
        if ((length > 1 && p[0] == '0') || value > 255 || continues_number(p[length])) return step;
        out[step.taken++] = static_cast<std::uint8_t>(value);
        step.end = end;
        if (p[length] != ',' || step.taken == max) return step;
        from = end + 1;
    }
    step.next = from;
    step.stop = from == 0;  // 64 digits in a row
    return step;
}

#if defined(__SSE2__)

std::uint64_t mask_bits(__m128i mask, int k) {
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(mask))} << (16 * k);
}

// Digit values of the bytes (anything for other bytes), and which bytes are
// digits.
__m128i digit_values(__m128i bytes) { return _mm_sub_epi8(bytes, _mm_set1_epi8('0')); }
__m128i is_digit(__m128i values) { return _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values); }

// Bytes multiplied by a factor, each byte times the factor staying below 256.
__m128i times(__m128i bytes, short factor) { return _mm_mullo_epi16(bytes, _mm_set1_epi16(factor)); }

// Bit k of each mask stands for byte k of a 64-byte window. `values[k]`
// holds, where byte k is the last digit of an element, the element's value.
struct Window {
    std::uint64_t digits = 0;
    std::uint64_t commas = 0;
    std::uint64_t zeros = 0;
    std::uint64_t too_large = 0;  // the value at k is above 255
    alignas(64) std::uint8_t values[64];
};

// Reads the 64 bytes at w and the two before them (w - 2 must lie in the
// document). Each byte's value counts the digit before it tenfold when that
// is a digit, and the one before that a hundredfold when both are digits.
void classify(const char* w, Window& window) {
    for (int k = 0; k < 4; ++k) {
        const char* p = w + 16 * k;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i d0 = digit_values(v);
        const __m128i d1 = digit_values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1)));
        const __m128i d2 = digit_values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 2)));
        const __m128i m0 = is_digit(d0);
        const __m128i m1 = _mm_and_si128(m0, is_digit(d1));
        const __m128i m2 = _mm_and_si128(m1, is_digit(d2));
        const __m128i tens = _mm_add_epi8(d0, times(_mm_and_si128(d1, m1), 10));  // at most 99
        // A hundreds digit above 2 spoils its neighbour too; it makes the
        // value too large anyway.
        const __m128i hundreds = _mm_and_si128(d2, m2);
        const __m128i hundredfold = times(hundreds, 100);
        const __m128i value = _mm_add_epi8(tens, hundredfold);
        const __m128i fits = _mm_and_si128(_mm_cmpeq_epi8(value, _mm_adds_epu8(tens, hundredfold)),
                                           _mm_cmpeq_epi8(_mm_min_epu8(hundreds, _mm_set1_epi8(2)), hundreds));
        const __m128i large = _mm_xor_si128(fits, _mm_set1_epi8(-1));
        _mm_store_si128(reinterpret_cast<__m128i*>(window.values + 16 * k), value);
        window.digits |= mask_bits(m0, k);
        window.commas |= mask_bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')), k);
        window.zeros |= mask_bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('0')), k);
        window.too_large |= mask_bits(large, k);
    }
}

// The usual window: only plain elements and single commas, up to its end or
// up to the closing bracket. Its shape and values are checked for all
// elements at once, so each element costs little more than its store.
// False for any other window, which the general decoder then takes; else
// the window's elements end at the bits of `ends`, and `closed` tells that
// the bracket ends the array within the window.
inline bool window_ends(const Window& b, const char* w, std::size_t max, std::uint64_t& ends, bool& closed) {
    const std::uint64_t digits = b.digits, commas = b.commas;
    const std::uint64_t others = ~(digits | commas);
    std::uint64_t region = ~std::uint64_t{0};
    ends = digits & (commas >> 1);  // digits followed by a comma
    closed = others != 0;
    if (closed) {
        const auto stop = static_cast<unsigned>(std::countr_zero(others));
        if (w[stop] != ']') return false;
        region = (std::uint64_t{1} << stop) - 1;
        ends = (ends | (digits & (std::uint64_t{1} << stop >> 1))) & region;
    }
    const std::uint64_t starts = digits & ~(digits << 1);
    const std::uint64_t faults = (commas & (commas << 1))                                   // ",,"
                                 | (digits & (digits << 1) & (digits << 2) & (digits << 3))  // four digits
                                 | (b.zeros & starts & (digits >> 1));                      // a leading zero
    // A window holds at most 32 elements: counting them is rarely needed.
    return (digits & 1) != 0 && (faults & region) == 0 && (b.too_large & ends) == 0 && ends != 0 &&
           (max >= 32 || static_cast<std::size_t>(std::popcount(ends)) <= max);
}

// Between the ends, elements alternate with single commas.
WindowStep window_step(std::uint64_t ends, bool closed, std::size_t max) {
    const auto taken = static_cast<unsigned>(std::popcount(ends));
    const auto last = static_cast<unsigned>(63 - std::countl_zero(ends));
    return {taken, last + 1, last + 2, closed || taken == max};
}

bool decode_window_fast(const char* w, std::uint8_t* out, std::size_t max, WindowStep& step) {
    Window b;
    classify(w, b);
    std::uint64_t ends = 0;
    bool closed = false;
    if (!window_ends(b, w, max, ends, closed)) return false;
    unsigned taken = 0;
    for (std::uint64_t e = ends; e != 0; e &= e - 1) out[taken++] = b.values[std::countr_zero(e)];
    step = window_step(ends, closed, max);
    return true;
}

#if defined(SELVARIND_WIDE_WINDOWS)

// The same with the 64 bytes in one register, where the processor has
// AVX-512 with byte compression: the elements' values are gathered by one
// instruction instead of one store each.
[[gnu::target("avx512f,avx512bw,avx512vbmi2")]] bool decode_window_wide(const char* w, std::uint8_t* out,
                                                                        std::size_t max, WindowStep& step) {
    const __m512i zero = _mm512_set1_epi8('0');
    const __m512i nine = _mm512_set1_epi8(9);
    const __m512i v = _mm512_loadu_si512(w);
    const __m512i d0 = _mm512_sub_epi8(v, zero);
    const __m512i d1 = _mm512_sub_epi8(_mm512_loadu_si512(w - 1), zero);
    const __m512i d2 = _mm512_sub_epi8(_mm512_loadu_si512(w - 2), zero);
    const __mmask64 m0 = _mm512_cmple_epu8_mask(d0, nine);
    const __mmask64 m1 = m0 & _mm512_cmple_epu8_mask(d1, nine);
    const __mmask64 m2 = m1 & _mm512_cmple_epu8_mask(d2, nine);
    // As classify() does it, a 16-bit lane at a time.
    const __m512i tens = _mm512_add_epi8(d0, _mm512_mullo_epi16(_mm512_maskz_mov_epi8(m1, d1), _mm512_set1_epi16(10)));
    const __m512i hundreds = _mm512_maskz_mov_epi8(m2, d2);
    const __m512i hundredfold = _mm512_mullo_epi16(hundreds, _mm512_set1_epi16(100));
    const __m512i value = _mm512_add_epi8(tens, hundredfold);
    const __mmask64 fits = _mm512_cmpeq_epi8_mask(value, _mm512_adds_epu8(tens, hundredfold)) &
                           _mm512_cmple_epu8_mask(hundreds, _mm512_set1_epi8(2));
    Window b;
    b.digits = m0;
    b.commas = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(','));
    b.zeros = _mm512_cmpeq_epi8_mask(v, zero);
    b.too_large = ~fits;
    std::uint64_t ends = 0;
    bool closed = false;
    if (!window_ends(b, w, max, ends, closed)) return false;
    step = window_step(ends, closed, max);
    const __mmask64 taken = (std::uint64_t{1} << step.taken) - 1;  // at most 32
    _mm512_mask_storeu_epi8(out, taken, _mm512_maskz_compress_epi8(ends, value));
    return true;
}

bool has_wide_vectors() {
    static const bool wide = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                             __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
    return wide;
}

#endif

#else

bool decode_window_fast(const char*, std::uint8_t*, std::size_t, WindowStep&) { return false; }

#endif

bool decode_window([[maybe_unused]] bool wide, const char* w, std::uint8_t* out, std::size_t max, WindowStep& step) {
#if defined(SELVARIND_WIDE_WINDOWS)
    if (wide) return decode_window_wide(w, out, max, step);
#endif
    return decode_window_fast(w, out, max, step);
}

// The decimal text of each byte value followed by a comma ("7,", "42,",
// "255,"), padded to four bytes so that every element is one four-byte copy,
// and the length of that text.
struct ByteTexts {
    std::array<std::array<char, 4>, 256> text{};
    std::array<std::uint8_t, 256> size{};
};

constexpr ByteTexts byte_texts() {
    ByteTexts t;
    for (int i = 0; i < 256; ++i) {
        const auto b = static_cast<std::size_t>(i);
        std::size_t n = 0;
        if (i >= 100) t.text[b][n++] = static_cast<char>('0' + i / 100);
        if (i >= 10) t.text[b][n++] = static_cast<char>('0' + i / 10 % 10);
        t.text[b][n++] = static_cast<char>('0' + i % 10);
        t.text[b][n++] = ',';
        t.size[b] = static_cast<std::uint8_t>(n);
    }
    return t;
}

constexpr ByteTexts kByteText = byte_texts();

}  // namespace

// The store's ciphertext holds millions of elements. Finding each element
// from the previous one's length would chain every step behind a load, and
// a loop exit at a varying count mispredicts; so 64 bytes at a time are
// checked and decoded together, and only unusual windows go element by
// element. The counts stay in locals: stores through `out` could alias
// anything else.
PlainRun decode_plain_run(std::string_view doc, std::size_t start, std::uint8_t* out, std::size_t max,
                          Vectors vectors) {
    if constexpr (std::endian::native != std::endian::little) return {0, start};
#if defined(SELVARIND_WIDE_WINDOWS)
    const bool wide = vectors == Vectors::widest && has_wide_vectors();
#else
    const bool wide = false;
#endif
    const char* const base = doc.data();
    std::size_t n = 0;
    std::size_t after = start;
    std::size_t i = start;          // the window starts at an element
    std::size_t windows = 0;
    while (i + 68 <= doc.size()) {  // the window and the widest read past it
        // A mapped file's pages are read once and seldom cached: asking for
        // the text ahead keeps the loads below from waiting on memory.
        __builtin_prefetch(base + i + 1024);
        WindowStep step;
        // Short byte strings keep to the portable decoder: the widest
        // registers slow the processor's clock for a while once used.
        const bool long_run = ++windows > kShortWindows;
        if (i < 2 || !decode_window(wide && long_run, base + i, out + n, max - n, step))
            step = decode_window_slow(base + i, out + n, max - n);
        if (step.taken > 0) after = i + step.end;
        n += step.taken;
        if (step.stop) break;
        i += step.next;
    }
    return {n, after};
}

namespace {

char* write_elements_portable(char* p, const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        std::memcpy(p, kByteText.text[data[i]].data(), 4);
        p += kByteText.size[data[i]];
    }
    return p;
}

#if defined(SELVARIND_WIDE_WINDOWS)

// Sixteen bytes at a time: each byte's text in a four-byte slot (hundreds,
// tens, ones, comma), then the digits that a byte does not have squeezed
// out by one instruction. Each step stores 64 bytes, within the four a byte
// may take.
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi2")]] char* write_elements_wide(char* p,
                                                                                         const std::uint8_t* data,
                                                                                         std::size_t size) {
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
        // b / 100 and r / 10 by multiplying, exact for b < 256 and r < 100.
        const __m256i h = _mm256_srli_epi16(_mm256_mullo_epi16(b, _mm256_set1_epi16(41)), 12);
        const __m256i r = _mm256_sub_epi16(b, _mm256_mullo_epi16(h, _mm256_set1_epi16(100)));
        const __m256i t = _mm256_srli_epi16(_mm256_mullo_epi16(r, _mm256_set1_epi16(205)), 11);
        const __m256i o = _mm256_sub_epi16(r, _mm256_mullo_epi16(t, _mm256_set1_epi16(10)));
        const __m256i zero = _mm256_set1_epi16('0');
        const __m256i front = _mm256_or_si256(_mm256_add_epi16(h, zero), _mm256_slli_epi16(_mm256_add_epi16(t, zero), 8));
        const __m256i back = _mm256_or_si256(_mm256_add_epi16(o, zero), _mm256_set1_epi16(',' << 8));
        // The zero-masked forms: GCC 12 warns about the others' undefined source.
        constexpr __mmask16 kAll = 0xFFFF;
        const __m512i slots = _mm512_or_si512(_mm512_maskz_cvtepu16_epi32(kAll, front),
                                              _mm512_maskz_slli_epi32(kAll, _mm512_maskz_cvtepu16_epi32(kAll, back), 16));
        const std::uint64_t hundreds = _mm256_cmpge_epu16_mask(b, _mm256_set1_epi16(100));
        const std::uint64_t tens = _mm256_cmpge_epu16_mask(b, _mm256_set1_epi16(10));
        const std::uint64_t keep = 0xCCCC'CCCC'CCCC'CCCCULL | _pdep_u64(hundreds, 0x1111'1111'1111'1111ULL) |
                                   _pdep_u64(tens, 0x2222'2222'2222'2222ULL);
        _mm512_storeu_si512(p, _mm512_maskz_compress_epi8(keep, slots));
        p += std::popcount(keep);
    }
    return write_elements_portable(p, data + i, size - i);
}

#endif

}  // namespace

char* write_elements(char* p, const std::uint8_t* data, std::size_t size, Vectors vectors) {
#if defined(SELVARIND_WIDE_WINDOWS)
    // Short byte strings as in decoding.
    if (vectors == Vectors::widest && size >= 16 * kShortWindows && has_wide_vectors())
        return write_elements_wide(p, data, size);
#endif
    return write_elements_portable(p, data, size);
}

}  // namespace selvarind::json::detail
