// Variable-length code tables of ISO/IEC 13818-2 Annex B, and the lookup
// arrays built from them at compile time.
//
// Each table is first written as the standard lists it (code, length in bits
// without any sign bit, value). The lookup arrays are then filled from those
// lists by constexpr code: a decoder peeks a fixed number of bits, compares
// them with a threshold to choose the array, and indexes it. An entry with
// length 0 marks a bit pattern that begins no valid code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrel::mpeg2 {

// One line of a code table as the standard prints it.
struct VlcCode {
  uint16_t code;    // the code's bits, right-aligned
  uint8_t length;   // number of bits (sign bit not included)
  int16_t value;    // decoded value (meaning depends on the table)
  int16_t value2;   // second value (level for run/level tables), else 0
};

// A lookup entry: the decoded value(s) and the number of bits to skip.
struct VlcEntry {
  int16_t value;
  uint8_t length;  // 0 for a pattern that begins no valid code
};

// Run/level lookup entry of the DCT coefficient tables. `run` holds the
// special values below for end_of_block and escape; `length` includes the
// code but not the sign bit that follows a run/level code.
struct DctEntry {
  uint8_t run;
  uint8_t level;
  uint8_t length;
};
inline constexpr uint8_t kDctEndOfBlock = 64;
inline constexpr uint8_t kDctEscape = 65;

// macroblock_type flags (Table B-2 to B-4 columns).
inline constexpr int16_t kMacroblockQuant = 1;
inline constexpr int16_t kMacroblockMotionForward = 2;
inline constexpr int16_t kMacroblockMotionBackward = 4;
inline constexpr int16_t kMacroblockPattern = 8;
inline constexpr int16_t kMacroblockIntra = 16;

// Value of the macroblock_escape code in the address increment table.
inline constexpr int16_t kMacroblockEscape = -1;

namespace tables {

// Table B-1: macroblock_address_increment (1 to 33) and macroblock_escape.
inline constexpr VlcCode kB1[] = {
    {0b1, 1, 1, 0},            {0b011, 3, 2, 0},          {0b010, 3, 3, 0},
    {0b0011, 4, 4, 0},         {0b0010, 4, 5, 0},         {0b00011, 5, 6, 0},
    {0b00010, 5, 7, 0},        {0b0000111, 7, 8, 0},      {0b0000110, 7, 9, 0},
    {0b00001011, 8, 10, 0},    {0b00001010, 8, 11, 0},    {0b00001001, 8, 12, 0},
    {0b00001000, 8, 13, 0},    {0b00000111, 8, 14, 0},    {0b00000110, 8, 15, 0},
    {0b0000010111, 10, 16, 0}, {0b0000010110, 10, 17, 0}, {0b0000010101, 10, 18, 0},
    {0b0000010100, 10, 19, 0}, {0b0000010011, 10, 20, 0}, {0b0000010010, 10, 21, 0},
    {0b00000100011, 11, 22, 0}, {0b00000100010, 11, 23, 0}, {0b00000100001, 11, 24, 0},
    {0b00000100000, 11, 25, 0}, {0b00000011111, 11, 26, 0}, {0b00000011110, 11, 27, 0},
    {0b00000011101, 11, 28, 0}, {0b00000011100, 11, 29, 0}, {0b00000011011, 11, 30, 0},
    {0b00000011010, 11, 31, 0}, {0b00000011001, 11, 32, 0}, {0b00000011000, 11, 33, 0},
    {0b00000001000, 11, kMacroblockEscape, 0},
};

// Table B-2: macroblock_type in I pictures.
inline constexpr VlcCode kB2[] = {
    {0b1, 1, kMacroblockIntra, 0},
    {0b01, 2, kMacroblockQuant | kMacroblockIntra, 0},
};

// Table B-3: macroblock_type in P pictures.
inline constexpr VlcCode kB3[] = {
    {0b1, 1, kMacroblockMotionForward | kMacroblockPattern, 0},
    {0b01, 2, kMacroblockPattern, 0},
    {0b001, 3, kMacroblockMotionForward, 0},
    {0b00011, 5, kMacroblockIntra, 0},
    {0b00010, 5, kMacroblockQuant | kMacroblockMotionForward | kMacroblockPattern, 0},
    {0b00001, 5, kMacroblockQuant | kMacroblockPattern, 0},
    {0b000001, 6, kMacroblockQuant | kMacroblockIntra, 0},
};

// Table B-4: macroblock_type in B pictures.
inline constexpr VlcCode kB4[] = {
    {0b10, 2, kMacroblockMotionForward | kMacroblockMotionBackward, 0},
    {0b11, 2, kMacroblockMotionForward | kMacroblockMotionBackward | kMacroblockPattern, 0},
    {0b010, 3, kMacroblockMotionBackward, 0},
    {0b011, 3, kMacroblockMotionBackward | kMacroblockPattern, 0},
    {0b0010, 4, kMacroblockMotionForward, 0},
    {0b0011, 4, kMacroblockMotionForward | kMacroblockPattern, 0},
    {0b00011, 5, kMacroblockIntra, 0},
    {0b00010, 5,
     kMacroblockQuant | kMacroblockMotionForward | kMacroblockMotionBackward | kMacroblockPattern, 0},
    {0b000011, 6, kMacroblockQuant | kMacroblockMotionForward | kMacroblockPattern, 0},
    {0b000010, 6, kMacroblockQuant | kMacroblockMotionBackward | kMacroblockPattern, 0},
    {0b000001, 6, kMacroblockQuant | kMacroblockIntra, 0},
};

// Table B-9: coded_block_pattern (value = cbp).
inline constexpr VlcCode kB9[] = {
    {0b111, 3, 60, 0},       {0b1101, 4, 4, 0},       {0b1100, 4, 8, 0},
    {0b1011, 4, 16, 0},      {0b1010, 4, 32, 0},      {0b10011, 5, 12, 0},
    {0b10010, 5, 48, 0},     {0b10001, 5, 20, 0},     {0b10000, 5, 40, 0},
    {0b01111, 5, 28, 0},     {0b01110, 5, 44, 0},     {0b01101, 5, 52, 0},
    {0b01100, 5, 56, 0},     {0b01011, 5, 1, 0},      {0b01010, 5, 61, 0},
    {0b01001, 5, 2, 0},      {0b01000, 5, 62, 0},     {0b001111, 6, 24, 0},
    {0b001110, 6, 36, 0},    {0b001101, 6, 3, 0},     {0b001100, 6, 63, 0},
    {0b0010111, 7, 5, 0},    {0b0010110, 7, 9, 0},    {0b0010101, 7, 17, 0},
    {0b0010100, 7, 33, 0},   {0b0010011, 7, 6, 0},    {0b0010010, 7, 10, 0},
    {0b0010001, 7, 18, 0},   {0b0010000, 7, 34, 0},   {0b00011111, 8, 7, 0},
    {0b00011110, 8, 11, 0},  {0b00011101, 8, 19, 0},  {0b00011100, 8, 35, 0},
    {0b00011011, 8, 13, 0},  {0b00011010, 8, 49, 0},  {0b00011001, 8, 21, 0},
    {0b00011000, 8, 41, 0},  {0b00010111, 8, 14, 0},  {0b00010110, 8, 50, 0},
    {0b00010101, 8, 22, 0},  {0b00010100, 8, 42, 0},  {0b00010011, 8, 15, 0},
    {0b00010010, 8, 51, 0},  {0b00010001, 8, 23, 0},  {0b00010000, 8, 43, 0},
    {0b00001111, 8, 25, 0},  {0b00001110, 8, 37, 0},  {0b00001101, 8, 26, 0},
    {0b00001100, 8, 38, 0},  {0b00001011, 8, 29, 0},  {0b00001010, 8, 45, 0},
    {0b00001001, 8, 53, 0},  {0b00001000, 8, 57, 0},  {0b00000111, 8, 30, 0},
    {0b00000110, 8, 46, 0},  {0b00000101, 8, 54, 0},  {0b00000100, 8, 58, 0},
    {0b000000111, 9, 31, 0}, {0b000000110, 9, 47, 0}, {0b000000101, 9, 55, 0},
    {0b000000100, 9, 59, 0}, {0b000000011, 9, 27, 0}, {0b000000010, 9, 39, 0},
    {0b000000001, 9, 0, 0},
};

// Table B-10: motion_code magnitude (a sign bit follows every non-zero code).
inline constexpr VlcCode kB10[] = {
    {0b1, 1, 0, 0},            {0b01, 2, 1, 0},           {0b001, 3, 2, 0},
    {0b0001, 4, 3, 0},         {0b000011, 6, 4, 0},       {0b0000101, 7, 5, 0},
    {0b0000100, 7, 6, 0},      {0b0000011, 7, 7, 0},      {0b000001011, 9, 8, 0},
    {0b000001010, 9, 9, 0},    {0b000001001, 9, 10, 0},   {0b0000010001, 10, 11, 0},
    {0b0000010000, 10, 12, 0}, {0b0000001111, 10, 13, 0}, {0b0000001110, 10, 14, 0},
    {0b0000001101, 10, 15, 0}, {0b0000001100, 10, 16, 0},
};

// Table B-11: dmvector.
inline constexpr VlcCode kB11[] = {
    {0b0, 1, 0, 0}, {0b10, 2, 1, 0}, {0b11, 2, -1, 0},
};

// Table B-12: dct_dc_size_luminance.
inline constexpr VlcCode kB12[] = {
    {0b100, 3, 0, 0},       {0b00, 2, 1, 0},         {0b01, 2, 2, 0},
    {0b101, 3, 3, 0},       {0b110, 3, 4, 0},        {0b1110, 4, 5, 0},
    {0b11110, 5, 6, 0},     {0b111110, 6, 7, 0},     {0b1111110, 7, 8, 0},
    {0b11111110, 8, 9, 0},  {0b111111110, 9, 10, 0}, {0b111111111, 9, 11, 0},
};

// Table B-13: dct_dc_size_chrominance.
inline constexpr VlcCode kB13[] = {
    {0b00, 2, 0, 0},          {0b01, 2, 1, 0},          {0b10, 2, 2, 0},
    {0b110, 3, 3, 0},         {0b1110, 4, 4, 0},        {0b11110, 5, 5, 0},
    {0b111110, 6, 6, 0},      {0b1111110, 7, 7, 0},     {0b11111110, 8, 8, 0},
    {0b111111110, 9, 9, 0},   {0b1111111110, 10, 10, 0}, {0b1111111111, 10, 11, 0},
};

// Table B-14: DCT coefficients table zero (value = run, value2 = level; a
// sign bit follows). The first coefficient of a non-intra block uses "1s"
// for run 0, level 1 instead of the "11s" listed here; "10" is end_of_block.
inline constexpr VlcCode kB14[] = {
    {0b10, 2, kDctEndOfBlock, 0},       {0b000001, 6, kDctEscape, 0},
    {0b11, 2, 0, 1},                    {0b011, 3, 1, 1},
    {0b0100, 4, 0, 2},                  {0b0101, 4, 2, 1},
    {0b00101, 5, 0, 3},                 {0b00111, 5, 3, 1},
    {0b00110, 5, 4, 1},                 {0b000110, 6, 1, 2},
    {0b000111, 6, 5, 1},                {0b000101, 6, 6, 1},
    {0b000100, 6, 7, 1},                {0b0000110, 7, 0, 4},
    {0b0000100, 7, 2, 2},               {0b0000111, 7, 8, 1},
    {0b0000101, 7, 9, 1},               {0b00100110, 8, 0, 5},
    {0b00100001, 8, 0, 6},              {0b00100101, 8, 1, 3},
    {0b00100100, 8, 3, 2},              {0b00100111, 8, 10, 1},
    {0b00100011, 8, 11, 1},             {0b00100010, 8, 12, 1},
    {0b00100000, 8, 13, 1},             {0b0000001010, 10, 0, 7},
    {0b0000001100, 10, 1, 4},           {0b0000001011, 10, 2, 3},
    {0b0000001111, 10, 4, 2},           {0b0000001001, 10, 5, 2},
    {0b0000001110, 10, 14, 1},          {0b0000001101, 10, 15, 1},
    {0b0000001000, 10, 16, 1},          {0b000000011101, 12, 0, 8},
    {0b000000011000, 12, 0, 9},         {0b000000010011, 12, 0, 10},
    {0b000000010000, 12, 0, 11},        {0b000000011011, 12, 1, 5},
    {0b000000010100, 12, 2, 4},         {0b000000011100, 12, 3, 3},
    {0b000000010010, 12, 4, 3},         {0b000000011110, 12, 6, 2},
    {0b000000010101, 12, 7, 2},         {0b000000010001, 12, 8, 2},
    {0b000000011111, 12, 17, 1},        {0b000000011010, 12, 18, 1},
    {0b000000011001, 12, 19, 1},        {0b000000010111, 12, 20, 1},
    {0b000000010110, 12, 21, 1},        {0b0000000011010, 13, 0, 12},
    {0b0000000011001, 13, 0, 13},       {0b0000000011000, 13, 0, 14},
    {0b0000000010111, 13, 0, 15},       {0b0000000010110, 13, 1, 6},
    {0b0000000010101, 13, 1, 7},        {0b0000000010100, 13, 2, 5},
    {0b0000000010011, 13, 3, 4},        {0b0000000010010, 13, 5, 3},
    {0b0000000010001, 13, 9, 2},        {0b0000000010000, 13, 10, 2},
    {0b0000000011111, 13, 22, 1},       {0b0000000011110, 13, 23, 1},
    {0b0000000011101, 13, 24, 1},       {0b0000000011100, 13, 25, 1},
    {0b0000000011011, 13, 26, 1},       {0b00000000011111, 14, 0, 16},
    {0b00000000011110, 14, 0, 17},      {0b00000000011101, 14, 0, 18},
    {0b00000000011100, 14, 0, 19},      {0b00000000011011, 14, 0, 20},
    {0b00000000011010, 14, 0, 21},      {0b00000000011001, 14, 0, 22},
    {0b00000000011000, 14, 0, 23},      {0b00000000010111, 14, 0, 24},
    {0b00000000010110, 14, 0, 25},      {0b00000000010101, 14, 0, 26},
    {0b00000000010100, 14, 0, 27},      {0b00000000010011, 14, 0, 28},
    {0b00000000010010, 14, 0, 29},      {0b00000000010001, 14, 0, 30},
    {0b00000000010000, 14, 0, 31},      {0b000000000011000, 15, 0, 32},
    {0b000000000010111, 15, 0, 33},     {0b000000000010110, 15, 0, 34},
    {0b000000000010101, 15, 0, 35},     {0b000000000010100, 15, 0, 36},
    {0b000000000010011, 15, 0, 37},     {0b000000000010010, 15, 0, 38},
    {0b000000000010001, 15, 0, 39},     {0b000000000010000, 15, 0, 40},
    {0b000000000011111, 15, 1, 8},      {0b000000000011110, 15, 1, 9},
    {0b000000000011101, 15, 1, 10},     {0b000000000011100, 15, 1, 11},
    {0b000000000011011, 15, 1, 12},     {0b000000000011010, 15, 1, 13},
    {0b000000000011001, 15, 1, 14},     {0b0000000000010011, 16, 1, 15},
    {0b0000000000010010, 16, 1, 16},    {0b0000000000010001, 16, 1, 17},
    {0b0000000000010000, 16, 1, 18},    {0b0000000000010100, 16, 6, 3},
    {0b0000000000011010, 16, 11, 2},    {0b0000000000011001, 16, 12, 2},
    {0b0000000000011000, 16, 13, 2},    {0b0000000000010111, 16, 14, 2},
    {0b0000000000010110, 16, 15, 2},    {0b0000000000010101, 16, 16, 2},
    {0b0000000000011111, 16, 27, 1},    {0b0000000000011110, 16, 28, 1},
    {0b0000000000011101, 16, 29, 1},    {0b0000000000011100, 16, 30, 1},
    {0b0000000000011011, 16, 31, 1},
};

// Table B-15: DCT coefficients table one (intra blocks with
// intra_vlc_format 1); "0110" is end_of_block.
inline constexpr VlcCode kB15[] = {
    {0b0110, 4, kDctEndOfBlock, 0},     {0b000001, 6, kDctEscape, 0},
    {0b10, 2, 0, 1},                    {0b010, 3, 1, 1},
    {0b110, 3, 0, 2},                   {0b00101, 5, 2, 1},
    {0b0111, 4, 0, 3},                  {0b00111, 5, 3, 1},
    {0b000110, 6, 4, 1},                {0b00110, 5, 1, 2},
    {0b000111, 6, 5, 1},                {0b0000110, 7, 6, 1},
    {0b0000100, 7, 7, 1},               {0b11100, 5, 0, 4},
    {0b0000111, 7, 2, 2},               {0b0000101, 7, 8, 1},
    {0b1111000, 7, 9, 1},               {0b11101, 5, 0, 5},
    {0b000101, 6, 0, 6},                {0b1111001, 7, 1, 3},
    {0b00100110, 8, 3, 2},              {0b1111010, 7, 10, 1},
    {0b00100001, 8, 11, 1},             {0b00100101, 8, 12, 1},
    {0b00100100, 8, 13, 1},             {0b000100, 6, 0, 7},
    {0b00100111, 8, 1, 4},              {0b11111100, 8, 2, 3},
    {0b11111101, 8, 4, 2},              {0b000000100, 9, 5, 2},
    {0b000000101, 9, 14, 1},            {0b000000111, 9, 15, 1},
    {0b0000001101, 10, 16, 1},          {0b1111011, 7, 0, 8},
    {0b1111100, 7, 0, 9},               {0b00100011, 8, 0, 10},
    {0b00100010, 8, 0, 11},             {0b00100000, 8, 1, 5},
    {0b0000001100, 10, 2, 4},           {0b000000011100, 12, 3, 3},
    {0b000000010010, 12, 4, 3},         {0b000000011110, 12, 6, 2},
    {0b000000010101, 12, 7, 2},         {0b000000010001, 12, 8, 2},
    {0b000000011111, 12, 17, 1},        {0b000000011010, 12, 18, 1},
    {0b000000011001, 12, 19, 1},        {0b000000010111, 12, 20, 1},
    {0b000000010110, 12, 21, 1},        {0b11111010, 8, 0, 12},
    {0b11111011, 8, 0, 13},             {0b11111110, 8, 0, 14},
    {0b11111111, 8, 0, 15},             {0b0000000010110, 13, 1, 6},
    {0b0000000010101, 13, 1, 7},        {0b0000000010100, 13, 2, 5},
    {0b0000000010011, 13, 3, 4},        {0b0000000010010, 13, 5, 3},
    {0b0000000010001, 13, 9, 2},        {0b0000000010000, 13, 10, 2},
    {0b0000000011111, 13, 22, 1},       {0b0000000011110, 13, 23, 1},
    {0b0000000011101, 13, 24, 1},       {0b0000000011100, 13, 25, 1},
    {0b0000000011011, 13, 26, 1},       {0b00000000011111, 14, 0, 16},
    {0b00000000011110, 14, 0, 17},      {0b00000000011101, 14, 0, 18},
    {0b00000000011100, 14, 0, 19},      {0b00000000011011, 14, 0, 20},
    {0b00000000011010, 14, 0, 21},      {0b00000000011001, 14, 0, 22},
    {0b00000000011000, 14, 0, 23},      {0b00000000010111, 14, 0, 24},
    {0b00000000010110, 14, 0, 25},      {0b00000000010101, 14, 0, 26},
    {0b00000000010100, 14, 0, 27},      {0b00000000010011, 14, 0, 28},
    {0b00000000010010, 14, 0, 29},      {0b00000000010001, 14, 0, 30},
    {0b00000000010000, 14, 0, 31},      {0b000000000011000, 15, 0, 32},
    {0b000000000010111, 15, 0, 33},     {0b000000000010110, 15, 0, 34},
    {0b000000000010101, 15, 0, 35},     {0b000000000010100, 15, 0, 36},
    {0b000000000010011, 15, 0, 37},     {0b000000000010010, 15, 0, 38},
    {0b000000000010001, 15, 0, 39},     {0b000000000010000, 15, 0, 40},
    {0b000000000011111, 15, 1, 8},      {0b000000000011110, 15, 1, 9},
    {0b000000000011101, 15, 1, 10},     {0b000000000011100, 15, 1, 11},
    {0b000000000011011, 15, 1, 12},     {0b000000000011010, 15, 1, 13},
    {0b000000000011001, 15, 1, 14},     {0b0000000000010011, 16, 1, 15},
    {0b0000000000010010, 16, 1, 16},    {0b0000000000010001, 16, 1, 17},
    {0b0000000000010000, 16, 1, 18},    {0b0000000000010100, 16, 6, 3},
    {0b0000000000011010, 16, 11, 2},    {0b0000000000011001, 16, 12, 2},
    {0b0000000000011000, 16, 13, 2},    {0b0000000000010111, 16, 14, 2},
    {0b0000000000010110, 16, 15, 2},    {0b0000000000010101, 16, 16, 2},
    {0b0000000000011111, 16, 27, 1},    {0b0000000000011110, 16, 28, 1},
    {0b0000000000011101, 16, 29, 1},    {0b0000000000011100, 16, 30, 1},
    {0b0000000000011011, 16, 31, 1},
};

// Fills `out` with the codes of `list` whose bits [offset, offset + width)
// hold the lookup index, for codes that begin with `offset` zero bits and
// fit within offset + width bits. `skipPrefix` excludes codes that belong to
// a later array (those beginning with `skipZeros` zero bits).
template <size_t N, size_t M>
constexpr std::array<VlcEntry, N> BuildVlc(const VlcCode (&list)[M], int offset, int width,
                                           int skipZeros) {
  std::array<VlcEntry, N> out{};
  for (const VlcCode& c : list) {
    const int len = c.length;
    if (len > offset + width) continue;
    // Leading zeros of the code.
    int zeros = 0;
    while (zeros < len && ((c.code >> (len - 1 - zeros)) & 1) == 0) ++zeros;
    if (zeros < offset) continue;
    if (skipZeros > 0 && zeros >= skipZeros) continue;
    const unsigned padded = static_cast<unsigned>(c.code) << (offset + width - len);
    const unsigned first = padded & ((1u << width) - 1);
    const unsigned count = 1u << (offset + width - len);
    for (unsigned i = 0; i < count; ++i) out[first + i] = VlcEntry{c.value, c.length};
  }
  return out;
}

template <size_t N, size_t M>
constexpr std::array<DctEntry, N> BuildDct(const VlcCode (&list)[M], int offset, int width,
                                           int skipZeros) {
  std::array<DctEntry, N> out{};
  for (const VlcCode& c : list) {
    const int len = c.length;
    if (len > offset + width) continue;
    int zeros = 0;
    while (zeros < len && ((c.code >> (len - 1 - zeros)) & 1) == 0) ++zeros;
    if (zeros < offset) continue;
    if (skipZeros > 0 && zeros >= skipZeros) continue;
    const unsigned padded = static_cast<unsigned>(c.code) << (offset + width - len);
    const unsigned first = padded & ((1u << width) - 1);
    const unsigned count = 1u << (offset + width - len);
    for (unsigned i = 0; i < count; ++i) {
      out[first + i] = DctEntry{static_cast<uint8_t>(c.value), static_cast<uint8_t>(c.value2),
                                static_cast<uint8_t>(len)};
    }
  }
  return out;
}

}  // namespace tables

// macroblock_address_increment: peek 11 bits; values 128 and above (the
// code begins with a 1 in its first four bits) index kB1Peek5 by the top 5
// bits, the others kB1Peek11 directly.
inline constexpr auto kB1Peek5 = tables::BuildVlc<32>(tables::kB1, 0, 5, 0);
inline constexpr auto kB1Peek11 = tables::BuildVlc<128>(tables::kB1, 4, 7, 0);
inline constexpr unsigned kB1Peek11Threshold = 128;

// macroblock_type: peek 6 bits.
inline constexpr auto kB2Peek6 = tables::BuildVlc<64>(tables::kB2, 0, 6, 0);
inline constexpr auto kB3Peek6 = tables::BuildVlc<64>(tables::kB3, 0, 6, 0);
inline constexpr auto kB4Peek6 = tables::BuildVlc<64>(tables::kB4, 0, 6, 0);

// coded_block_pattern: peek 9 bits; 128 and above index kB9Peek5 by the top
// 5 bits (codes of up to 5 bits), the others kB9Peek9 directly.
inline constexpr auto kB9Peek5 = tables::BuildVlc<32>(tables::kB9, 0, 5, 2);
inline constexpr auto kB9Peek9 = tables::BuildVlc<128>(tables::kB9, 2, 7, 0);
inline constexpr unsigned kB9Peek9Threshold = 128;

// motion_code: peek 10 bits (sign bit not included); 64 and above index
// kB10Peek4 by the top 4 bits, the others kB10Peek10 directly.
inline constexpr auto kB10Peek4 = tables::BuildVlc<16>(tables::kB10, 0, 4, 4);
inline constexpr auto kB10Peek10 = tables::BuildVlc<64>(tables::kB10, 4, 6, 0);
inline constexpr unsigned kB10Peek10Threshold = 64;

// dmvector: peek 2 bits.
inline constexpr auto kB11Peek2 = tables::BuildVlc<4>(tables::kB11, 0, 2, 0);

// dct_dc_size: peek 9 (luminance) or 10 (chrominance) bits; below the
// threshold (first five bits not all ones) the top 5 bits index the Peek5
// array, else the bits after the five ones index the second array.
inline constexpr auto kB12Peek5 = tables::BuildVlc<32>(tables::kB12, 0, 5, 0);
inline constexpr unsigned kB12Peek9Threshold = 0b111110000;
inline constexpr std::array<VlcEntry, 16> kB12Peek9Ones = [] {
  // Codes beginning with five ones: bits 5 to 8 of the peek.
  std::array<VlcEntry, 16> out{};
  for (const VlcCode& c : tables::kB12) {
    if (c.length < 6 || (c.code >> (c.length - 5)) != 0b11111) continue;
    const unsigned rest = c.code & ((1u << (c.length - 5)) - 1);
    const unsigned first = rest << (9 - c.length);
    for (unsigned i = 0; i < (1u << (9 - c.length)); ++i) out[first + i] = VlcEntry{c.value, c.length};
  }
  return out;
}();
inline constexpr auto kB13Peek5 = tables::BuildVlc<32>(tables::kB13, 0, 5, 0);
inline constexpr unsigned kB13Peek10Threshold = 0b1111100000;
inline constexpr std::array<VlcEntry, 32> kB13Peek10Ones = [] {
  std::array<VlcEntry, 32> out{};
  for (const VlcCode& c : tables::kB13) {
    if (c.length < 6 || (c.code >> (c.length - 5)) != 0b11111) continue;
    const unsigned rest = c.code & ((1u << (c.length - 5)) - 1);
    const unsigned first = rest << (10 - c.length);
    for (unsigned i = 0; i < (1u << (10 - c.length)); ++i) out[first + i] = VlcEntry{c.value, c.length};
  }
  return out;
}();

// DCT coefficients: peek 16 bits. At or above kDctPeek8Threshold (the first
// six bits are not all zero) the top 8 bits index the Peek8 array; else the
// ten bits after the six zeros index the Peek10At6 array, which holds every
// code of more than 8 bits (all of them begin with six zeros) in one lookup.
inline constexpr unsigned kDctPeek8Threshold = 0x0400;
inline constexpr auto kB14Peek8 = tables::BuildDct<256>(tables::kB14, 0, 8, 6);
inline constexpr auto kB14Peek10At6 = tables::BuildDct<1024>(tables::kB14, 6, 10, 0);
inline constexpr auto kB15Peek8 = tables::BuildDct<256>(tables::kB15, 0, 8, 6);
inline constexpr auto kB15Peek10At6 = tables::BuildDct<1024>(tables::kB15, 6, 10, 0);

// Lookups by peeked bits, as the decoder does them.
inline VlcEntry LookupB1(uint32_t peek11) {
  return peek11 >= kB1Peek11Threshold ? kB1Peek5[peek11 >> 6] : kB1Peek11[peek11];
}
inline VlcEntry LookupB9(uint32_t peek9) {
  return peek9 >= kB9Peek9Threshold ? kB9Peek5[peek9 >> 4] : kB9Peek9[peek9];
}
inline VlcEntry LookupB10(uint32_t peek10) {
  return peek10 >= kB10Peek10Threshold ? kB10Peek4[peek10 >> 6] : kB10Peek10[peek10];
}
inline VlcEntry LookupB12(uint32_t peek9) {
  return peek9 < kB12Peek9Threshold ? kB12Peek5[peek9 >> 4] : kB12Peek9Ones[peek9 & 15];
}
inline VlcEntry LookupB13(uint32_t peek10) {
  return peek10 < kB13Peek10Threshold ? kB13Peek5[peek10 >> 5] : kB13Peek10Ones[peek10 & 31];
}
template <bool kTableB15>
inline const DctEntry& LookupDct(uint32_t peek16) {
  if (peek16 >= kDctPeek8Threshold) return kTableB15 ? kB15Peek8[peek16 >> 8] : kB14Peek8[peek16 >> 8];
  return kTableB15 ? kB15Peek10At6[peek16] : kB14Peek10At6[peek16];
}

}  // namespace kestrel::mpeg2
