// Slices and macroblocks (ISO/IEC 13818-2 clauses 6.2.4, 6.2.5 and 7.2 to
// 7.6): variable-length decoding, inverse quantisation and inverse
// transform, and the hand-over of each macroblock to the frame store.
#include "preview/mpeg2_idct.h"
#include "preview/mpeg2_scan.h"
#include "preview/mpeg2_syntax.h"
#include "preview/mpeg2_vlc_tables.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kestrel::mpeg2 {
namespace {

constexpr int kFrameStructure = 3;  // picture_structure "frame picture"

// Saturation range of inverse-quantised coefficients (clause 7.4.3).
constexpr int kCoefficientMin = -2048;
constexpr int kCoefficientMax = 2047;

// A DC predictor of a valid stream stays within 0..2047; this bound only
// keeps garbage data from overflowing the running sum.
constexpr int kDcPredictorBound = 1 << 20;

inline int Saturate(int v) { return v < kCoefficientMin ? kCoefficientMin : (v > kCoefficientMax ? kCoefficientMax : v); }

// Motion modes of one macroblock (Tables 6-17 and 6-18).
struct MotionModes {
  int motionVectorCount = 1;
  int mvFormat = kMvFormatFrame;
  bool dmv = false;
};

MotionModes ModesOfMotionType(int motionType, bool frameStructure) {
  MotionModes m;
  if (frameStructure) {
    switch (motionType) {
      case 1: m = {2, kMvFormatField, false}; break;  // field
      case 3: m = {1, kMvFormatField, true}; break;   // dual prime
      default: m = {1, kMvFormatFrame, false}; break;  // frame (0 is reserved)
    }
  } else {
    switch (motionType) {
      case 2: m = {2, kMvFormatField, false}; break;  // 16x8 MC
      case 3: m = {1, kMvFormatField, true}; break;   // dual prime
      default: m = {1, kMvFormatField, false}; break;  // field (0 is reserved)
    }
  }
  return m;
}

// Samples of a block that is not coded.
alignas(16) constexpr int16_t kZeroSamples[64] = {};

void ResetDcPredictors(Mpeg2PictureDecoder& d) {
  const int reset = 128 << (d.pictureCoding.intraDcPrecision & 3);
  d.slice.dcPredictor[0] = d.slice.dcPredictor[1] = d.slice.dcPredictor[2] = reset;
}

void ResetMotionVectorPredictors(Mpeg2PictureDecoder& d) { std::memset(d.slice.pmv, 0, sizeof d.slice.pmv); }

// Decodes motion_vector(r, s) into vector[t] (clause 7.6.3.1). Returns false
// on an invalid motion_code, leaving the rest of the vector unread.
bool ReadMotionVector(Mpeg2PictureDecoder& d, BitReader& reader, int r, int s, const MotionModes& modes,
                      int vector[2]) {
  const PictureCodingExtension& pc = d.pictureCoding;
  for (int t = 0; t < 2; ++t) {
    const VlcEntry e = LookupB10(reader.Peek(10));
    if (e.length == 0) {
      d.errorCode = kErrorMotionCode;
      return false;
    }
    reader.Skip(e.length);
    int code = e.value;
    if (code != 0 && reader.GetFlag()) code = -code;
    const int rSize = std::clamp(pc.fCode[s][t] - 1, 0, 14);
    const int residual = (rSize != 0 && code != 0) ? static_cast<int>(reader.Get(rSize)) : 0;
    if (modes.dmv) {
      const VlcEntry dm = kB11Peek2[reader.Peek(2)];
      reader.Skip(dm.length);
    }
    const int f = 1 << rSize;
    int delta;
    if (f == 1 || code == 0) {
      delta = code;
    } else {
      delta = (std::abs(code) - 1) * f + residual + 1;
      if (code < 0) delta = -delta;
    }
    const bool halved = modes.mvFormat == kMvFormatField && t == 1 && pc.pictureStructure == kFrameStructure;
    int& pmv = d.slice.pmv[r][s][t];
    const int prediction = halved ? (pmv >> 1) : pmv;
    int v = prediction + delta;
    if (v < -16 * f) v += 32 * f;
    if (v > 16 * f - 1) v -= 32 * f;
    pmv = halved ? v * 2 : v;
    vector[t] = v;
  }
  return true;
}

// motion_vectors(s): vectors[r][t] and fieldSelect[r].
void ReadMotionVectors(Mpeg2PictureDecoder& d, BitReader& reader, int s, const MotionModes& modes,
                       int vectors[2][2], int fieldSelect[2]) {
  if (modes.motionVectorCount == 1) {
    if (modes.mvFormat == kMvFormatField && !modes.dmv) fieldSelect[0] = static_cast<int>(reader.Get(1));
    ReadMotionVector(d, reader, 0, s, modes, vectors[0]);
    d.slice.pmv[1][s][0] = d.slice.pmv[0][s][0];
    d.slice.pmv[1][s][1] = d.slice.pmv[0][s][1];
  } else {
    fieldSelect[0] = static_cast<int>(reader.Get(1));
    if (!ReadMotionVector(d, reader, 0, s, modes, vectors[0])) return;
    fieldSelect[1] = static_cast<int>(reader.Get(1));
    ReadMotionVector(d, reader, 1, s, modes, vectors[1]);
  }
}

// Lookup by the top 8 bits of the coefficient tables, for the codes of up
// to 8 bits. An entry is one 32-bit word: the bits to skip with the sign
// bit in its low 6 bits (so that the entry itself is the shift count), the
// level in bits 8 to 15 and the run in the top byte. Every entry that needs
// more than the top 8 bits (end_of_block, escape, longer codes, invalid
// codes) has a run of 64 or more, so that one compare sends it away from
// the common path.
constexpr uint32_t kShortRunShift = 24;
constexpr uint32_t kShortLevelShift = 8;
constexpr uint32_t kShortBitsMask = 63;
constexpr uint32_t kDctLongCode = 66;
constexpr uint32_t ShortDctEntry(uint32_t run, uint32_t level, uint32_t bits) {
  return run << kShortRunShift | level << kShortLevelShift | bits;
}
template <bool kTableB15>
constexpr std::array<uint32_t, 256> BuildShortDct() {
  const std::array<DctEntry, 256>& full = kTableB15 ? kB15Peek8 : kB14Peek8;
  std::array<uint32_t, 256> out{};
  for (size_t i = 0; i < out.size(); ++i) {
    const DctEntry& e = full[i];
    out[i] = ShortDctEntry(e.length == 0 ? kDctLongCode : e.run, e.level, e.length + 1u);
  }
  return out;
}
alignas(64) constexpr std::array<uint32_t, 256> kB14Short = BuildShortDct<false>();
alignas(64) constexpr std::array<uint32_t, 256> kB15Short = BuildShortDct<true>();

// The weights of the slice's matrices times quantiser_scale, in scan order,
// for the scale of this macroblock (recomputed when the scale changes).
const uint16_t* ScaledWeights(SliceState& slice, int matrix, int quantiserScale) {
  if (slice.scaledWeightsScale != quantiserScale) {
    for (int m = 0; m < 4; ++m) {
      for (int k = 0; k < 64; ++k) {
        slice.scaledWeights[m][k] = static_cast<uint16_t>(slice.scanWeights[m][k] * quantiserScale);
      }
    }
    slice.scaledWeightsScale = quantiserScale;
  }
  return slice.scaledWeights[matrix];
}

// Reads the AC coefficients (intra) or all coefficients (non-intra, with
// "1s" as the first coefficient's run 0, level 1) of one block up to
// end_of_block, inverse quantising each into natural order as it is read:
// intra AC = level * W * quantiser_scale * 2 / 32, non-intra =
// (2 * level + Sign(level)) * W * quantiser_scale / 32, truncated toward
// zero and saturated to -2048..2047 (`weights` holds W * quantiser_scale).
// Escape: 6-bit run, 12-bit two's-complement level. `k` is the scan
// position of the last coefficient already stored and `parity` the low bit
// of their sum; mismatch control follows. No coefficient takes more than 24
// bits. Returns
// the scan position of the last coefficient stored (-1 for none).
template <bool kIntra, bool kTableB15>
int DecodeCoefficients(Mpeg2PictureDecoder& d, BitCache& c, int16_t* block, const uint16_t* weights,
                       const uint8_t* scan, int k, int parity) {
  const std::array<uint32_t, 256>& shortTable = kTableB15 ? kB15Short : kB14Short;
  c.Refill();
  if (!kIntra) {
    if (c.bits >> 63) {
      // First coefficient "1s": run 0, level +-1.
      const int sign = static_cast<int>(static_cast<int64_t>(c.bits << 1) >> 63);
      const int magnitude = std::min((3 * weights[0]) >> 5, kCoefficientMax - sign);
      const int v = (magnitude ^ sign) - sign;
      block[scan[0]] = static_cast<int16_t>(v);
      parity ^= v;
      c.Skip(2);
      k = 0;
    }
  }
  // Reads and stores one coefficient; false at end_of_block or an error.
  auto coefficient = [&]() __attribute__((always_inline)) -> bool {
    const uint32_t e = shortTable[c.bits >> 56];
    const uint32_t eRun = e >> kShortRunShift;
    int run;
    int magnitude;
    int sign;  // 0 or -1
    if (eRun < kDctEndOfBlock) [[likely]] {
      run = static_cast<int>(eRun);
      magnitude = static_cast<int>((e >> kShortLevelShift) & 0xFF);
      sign = static_cast<int>(static_cast<int64_t>(c.bits << ((e - 1) & kShortBitsMask)) >> 63);
      c.Skip(static_cast<int>(e & kShortBitsMask));
    } else if (eRun == kDctEndOfBlock) {
      c.Skip(static_cast<int>((e - 1) & kShortBitsMask));
      return false;
    } else if (eRun == kDctEscape) {
      run = static_cast<int>((c.bits >> (64 - 12)) & 63);
      int level = static_cast<int>((c.bits >> (64 - 24)) & 0xFFF);
      if (level >= 2048) level -= 4096;
      sign = level < 0 ? -1 : 0;
      magnitude = level < 0 ? -level : level;
      c.Skip(24);
    } else {
      // A code of more than 8 bits (end_of_block and escape are shorter).
      const DctEntry& full = LookupDct<kTableB15>(c.Peek(16));
      if (full.length == 0) {
        d.errorCode = kErrorDctCoefficient;
        return false;
      }
      run = full.run;
      magnitude = full.level;
      sign = static_cast<int>(static_cast<int64_t>(c.bits << full.length) >> 63);
      c.Skip(full.length + 1);
    }
    if (k + run + 1 > 63) {
      d.errorCode = kErrorCoefficientPastEnd;
      return false;
    }
    k += run + 1;
    int v;
    if (kIntra) {
      v = (magnitude * weights[k]) >> 4;
    } else {
      v = ((2 * magnitude + (magnitude != 0)) * weights[k]) >> 5;
    }
    v = std::min(v, kCoefficientMax - sign);  // 2047, or 2048 before the sign
    v = (v ^ sign) - sign;
    block[scan[k]] = static_cast<int16_t>(v);
    parity ^= v;
    return true;
  };
  // Two coefficients a refill: the cache's 56 bits cover two of 24, and
  // the refill's load waits for fewer lengths.
  do {
    c.Refill();
  } while (coefficient() && coefficient());
  // Mismatch control (clause 7.4.4): when the sum of the coefficients is
  // even, the last one is made odd.
  if ((parity & 1) == 0) block[63] = static_cast<int16_t>(block[63] + ((block[63] & 1) ? -1 : 1));
  return k;
}

// Intra block: DC differential, then the AC coefficients. Returns whether
// any AC coefficient was stored.
template <bool kTableB15>
bool DecodeIntraBlock(Mpeg2PictureDecoder& d, BitCache& c, int blockIndex, int16_t* block,
                      const uint16_t* weights, const uint8_t* scan) {
  const int cc = blockIndex < 4 ? 0 : 1 + (blockIndex & 1);
  c.Refill();
  const VlcEntry size = cc == 0 ? LookupB12(c.Peek(9)) : LookupB13(c.Peek(10));
  c.Skip(size.length);
  int differential = 0;
  if (size.value != 0) {
    differential = static_cast<int>(c.Peek(size.value));
    c.Skip(size.value);
    if (differential < (1 << (size.value - 1))) differential -= (1 << size.value) - 1;
  }
  int& predictor = d.slice.dcPredictor[cc];
  predictor = std::clamp(predictor + differential, -kDcPredictorBound, kDcPredictorBound);
  const int dc = Saturate(predictor * (8 >> (d.pictureCoding.intraDcPrecision & 3)));
  block[0] = static_cast<int16_t>(dc);
  return DecodeCoefficients<true, kTableB15>(d, c, block, weights, scan, 0, dc) > 0;
}

// macroblock_escape and macroblock_address_increment; 0 on an invalid code
// (or an increment beyond the picture, which only garbage produces).
int ReadAddressIncrement(BitReader& reader, int macroblockCount) {
  int increment = 0;
  for (;;) {
    const VlcEntry e = LookupB1(reader.Peek(11));
    if (e.length == 0) return 0;
    reader.Skip(e.length);
    if (e.value != kMacroblockEscape) return increment + e.value;
    increment += 33;
    if (increment > macroblockCount) return 0;
  }
}

// What macroblock_modes() decides (clause 6.2.5.1), with the flags of
// macroblock_type.
struct MacroblockModes {
  bool intra = false;
  bool forward = false;     // macroblock_motion_forward
  bool backward = false;    // macroblock_motion_backward
  bool pattern = false;     // macroblock_pattern
  bool concealment = false; // an intra macroblock with concealment vectors
  MotionModes motion;
  int dctType = 0;
  bool HasVectors() const { return forward || concealment || backward; }
};

// The vectors of one macroblock, [s][r][t], with motion_vertical_field_select
// [s][r].
struct MacroblockVectors {
  int vectors[2][2][2] = {};
  int fieldSelect[2][2] = {};
};

// macroblock_address_increment: moves the address on (by one in I
// pictures) and resets the predictors that a skipped macroblock resets.
// False on an invalid increment.
bool AdvanceAddress(Mpeg2PictureDecoder& d, BitReader& reader, int macroblockCount) {
  const int type = d.picture.pictureCodingType;
  int increment = ReadAddressIncrement(reader, macroblockCount);
  if (increment == 0) {
    d.errorCode = kErrorAddressIncrement;
    return false;
  }
  if (type == kPictureTypeI) increment = 1;
  d.macroblockAddress = std::min(d.macroblockAddress + increment, macroblockCount);
  if (increment > 1) {
    ResetDcPredictors(d);
    if (type == kPictureTypeP) ResetMotionVectorPredictors(d);
  }
  return true;
}

// macroblock_modes() and quantiser_scale_code. False on an invalid
// macroblock_type.
bool ReadMacroblockModes(Mpeg2PictureDecoder& d, BitReader& reader, MacroblockModes& m) {
  const PictureCodingExtension& pc = d.pictureCoding;
  const int type = d.picture.pictureCodingType;
  const bool frameStructure = pc.pictureStructure == kFrameStructure;
  const auto& typeTable = type == kPictureTypeI ? kB2Peek6 : (type == kPictureTypeP ? kB3Peek6 : kB4Peek6);
  const VlcEntry typeEntry = typeTable[reader.Peek(6)];
  if (typeEntry.length == 0) {
    d.errorCode = kErrorMacroblockType;
    return false;
  }
  reader.Skip(typeEntry.length);
  const int flags = typeEntry.value;
  m.intra = flags & kMacroblockIntra;
  m.forward = flags & kMacroblockMotionForward;
  m.backward = flags & kMacroblockMotionBackward;
  m.pattern = flags & kMacroblockPattern;
  m.concealment = m.intra && pc.concealmentMotionVectors;

  int motionType = 0;
  if (m.forward || m.backward) {
    motionType = frameStructure ? (pc.framePredFrameDct ? 2 : static_cast<int>(reader.Get(2)))
                                : static_cast<int>(reader.Get(2));
  } else if (m.concealment) {
    motionType = frameStructure ? 2 : 1;
  }
  m.motion = ModesOfMotionType(motionType, frameStructure);
  if (frameStructure && !pc.framePredFrameDct && (m.intra || m.pattern)) m.dctType = static_cast<int>(reader.Get(1));
  if (flags & kMacroblockQuant) d.slice.quantiserScaleCode = static_cast<int>(reader.Get(5));
  return true;
}

// Resets the predictors that the macroblock's modes reset (clauses 7.2.1
// and 7.6.3.4), then reads its forward and backward vectors.
void ReadMacroblockVectors(Mpeg2PictureDecoder& d, BitReader& reader, const MacroblockModes& m,
                           MacroblockVectors& v) {
  const int type = d.picture.pictureCodingType;
  if (!m.intra) ResetDcPredictors(d);
  if (type == kPictureTypeP && ((m.intra && !m.concealment) || (!m.intra && !m.forward))) {
    ResetMotionVectorPredictors(d);
  }
  const bool hasVectors = m.HasVectors();
  if (hasVectors && m.motion.mvFormat == kMvFormatField && d.slice.previousFrameFormat) {
    for (int s = 0; s < 2; ++s) {
      d.slice.pmv[1][s][0] = d.slice.pmv[0][s][0];
      d.slice.pmv[1][s][1] = d.slice.pmv[0][s][1];
    }
  }
  if (m.forward || m.concealment) ReadMotionVectors(d, reader, 0, m.motion, v.vectors[0], v.fieldSelect[0]);
  if (m.backward) ReadMotionVectors(d, reader, 1, m.motion, v.vectors[1], v.fieldSelect[1]);
  if (m.concealment) reader.Skip(1);  // marker_bit
  d.slice.previousFrameFormat = hasVectors && m.motion.mvFormat == kMvFormatFrame;
}

// coded_block_pattern(): every block of an intra macroblock, none without
// macroblock_pattern; the first block in the highest of `blockCount` bits.
int ReadCodedBlockPattern(Mpeg2PictureDecoder& d, BitReader& reader, const MacroblockModes& m, int chromaFormat,
                          int blockCount) {
  if (m.intra) return (1 << blockCount) - 1;
  if (!m.pattern) return 0;
  const VlcEntry e = LookupB9(reader.Peek(9));
  if (e.length == 0) {
    d.errorCode = kErrorCodedBlockPattern;
    return 0;
  }
  reader.Skip(e.length);
  int codedBlockPattern = e.value;
  if (chromaFormat == 2) codedBlockPattern = (codedBlockPattern << 2) | static_cast<int>(reader.Get(2));
  if (chromaFormat == 3) codedBlockPattern = (codedBlockPattern << 6) | static_cast<int>(reader.Get(6));
  return codedBlockPattern;
}

// Reads the coded blocks and, where `transform`, puts them through the
// inverse transform into `samples` (blocks that are not coded keep the
// zero samples). After a damaged block the rest of the macroblock is not
// read (it would only be garbage); its remaining blocks stay empty.
void DecodeBlocks(Mpeg2PictureDecoder& d, BitReader& reader, const MacroblockModes& m, int codedBlockPattern,
                  int chromaFormat, int blockCount, bool transform, const int16_t* samples[6]) {
  const PictureCodingExtension& pc = d.pictureCoding;
  const int quantiserScale =
      (pc.qScaleType ? kQuantiserScaleNonLinear : kQuantiserScaleLinear)[d.slice.quantiserScaleCode & 31];
  const uint8_t* scan = pc.alternateScan ? kAlternateScan.data() : kZigzagScan.data();
  const int errorBefore = d.errorCode;
  BitCache cache(reader);
  unsigned decoded = 0;  // blocks read, by bit
  unsigned dcAlone = 0;  // intra blocks read without AC coefficients
  for (int i = 0; i < blockCount; ++i) {
    if (!(codedBlockPattern & (1 << (blockCount - 1 - i)))) continue;
    if (d.errorCode != errorBefore) continue;
    int16_t* block = d.blocks[i];
    // In 4:2:0 the luminance matrices weight every block.
    const int matrix = (chromaFormat != 1 && i >= 4) ? 2 : 0;
    bool dcOnly = false;
    if (m.intra) {
      const uint16_t* weights = ScaledWeights(d.slice, matrix, quantiserScale);
      if (pc.intraVlcFormat) {
        dcOnly = !DecodeIntraBlock<true>(d, cache, i, block, weights, scan);
      } else {
        dcOnly = !DecodeIntraBlock<false>(d, cache, i, block, weights, scan);
      }
    } else {
      DecodeCoefficients<false, false>(d, cache, block, ScaledWeights(d.slice, matrix + 1, quantiserScale), scan,
                                       -1, 0);
    }
    decoded |= 1u << i;
    if (dcOnly) dcAlone |= 1u << i;
  }
  cache.Store(reader);
  // The transforms follow the reading of all blocks: by then the scattered
  // stores of the coefficients are done, and a transform's loads of whole
  // rows need not wait for them.
  for (int i = 0; i < blockCount; ++i) {
    if (!(decoded & (1u << i))) continue;
    int16_t* block = d.blocks[i];
    if (transform) {
      if (dcAlone & (1u << i)) {
        InverseDctOfDc(block, d.samples[i]);
      } else {
        InverseDct(block, d.samples[i]);
      }
      samples[i] = d.samples[i];
    } else {
      std::memset(block, 0, sizeof d.blocks[i]);
    }
  }
}

// The macroblock as the frame store takes it: position, modes, the forward
// vectors in the store's frame or field format, and the block samples.
DecodedMacroblock MacroblockForStore(const Mpeg2PictureDecoder& d, const MacroblockModes& m,
                                     const MacroblockVectors& v, const int16_t* const samples[6]) {
  const PictureCodingExtension& pc = d.pictureCoding;
  DecodedMacroblock mb;
  mb.column = (d.macroblockAddress - 1) % d.mbColumns;
  mb.row = (d.macroblockAddress - 1) / d.mbColumns;
  mb.intra = m.intra;
  mb.motionForward = m.forward;
  mb.pattern = m.pattern;
  mb.dctType = m.dctType;
  mb.progressiveFrame = pc.progressiveFrame;
  mb.chromaFormat = d.sequenceExtension.chromaFormat;
  for (int i = 0; i < 6; ++i) mb.blocks[i] = samples[i];
  const int(&forward)[2][2] = v.vectors[0];
  if (pc.pictureStructure == kFrameStructure && m.motion.mvFormat == kMvFormatField) {
    mb.mvFormat = kMvFormatField;
    if (m.motion.motionVectorCount == 2) {
      for (int r = 0; r < 2; ++r) {
        mb.vector[r][0] = forward[r][0];
        mb.vector[r][1] = forward[r][1];
        mb.fieldSelect[r] = v.fieldSelect[0][r];
      }
    } else {
      // Dual prime: each field is predicted from the field of the same
      // parity with the transmitted vector; the differential vectors are
      // read but not applied.
      for (int r = 0; r < 2; ++r) {
        mb.vector[r][0] = forward[0][0];
        mb.vector[r][1] = forward[0][1];
        mb.fieldSelect[r] = r;
      }
    }
  } else {
    // Frame pictures with frame vectors; field pictures are placed as frame
    // macroblocks and predicted with their first vector as it stands.
    mb.mvFormat = kMvFormatFrame;
    mb.vector[0][0] = forward[0][0];
    mb.vector[0][1] = forward[0][1];
  }
  return mb;
}

void DecodeMacroblock(PreviewDecoderState& preview, BitReader& reader, int macroblockCount) {
  Mpeg2PictureDecoder& d = preview.decoder;
  const int type = d.picture.pictureCodingType;
  if (!AdvanceAddress(d, reader, macroblockCount)) return;
  MacroblockModes modes;
  if (!ReadMacroblockModes(d, reader, modes)) return;
  MacroblockVectors vectors;
  ReadMacroblockVectors(d, reader, modes, vectors);

  const int chromaFormat = d.sequenceExtension.chromaFormat;
  const int blockCount = chromaFormat == 2 ? 8 : (chromaFormat == 3 ? 12 : 6);
  const int codedBlockPattern = ReadCodedBlockPattern(d, reader, modes, chromaFormat, blockCount);

  const bool rebuild = type == kPictureTypeI || type == kPictureTypeP;
  // The inverse transform runs only where its samples are used: I and P
  // pictures in 4:2:0. Other coefficients are simply cleared again.
  const bool transform = rebuild && chromaFormat == 1;
  const int16_t* samples[6];
  for (int i = 0; i < 6; ++i) samples[i] = kZeroSamples;
  DecodeBlocks(d, reader, modes, codedBlockPattern, chromaFormat, blockCount, transform, samples);
  if (!rebuild) return;
  ReconstructMacroblock(preview.frames, MacroblockForStore(d, modes, vectors, samples));
}

}  // namespace

void DecodeSlice(PreviewDecoderState& preview, BitReader& reader, uint64_t endBit) {
  Mpeg2PictureDecoder& d = preview.decoder;
  const int type = d.picture.pictureCodingType;
  // Without a usable picture size or a picture header, there is nothing to
  // place the macroblocks in.
  if (d.mbColumns == 0 || d.mbRows == 0 || d.pictureCounter == 0) return;
  if (type != kPictureTypeI && type != kPictureTypeP && type != kPictureTypeB) return;

  // slice() header (clause 6.2.4).
  if (d.sequence.verticalSizeValue > 2800) reader.Skip(3);  // slice_vertical_position_extension
  if (d.sequenceScalable.present && d.sequenceScalable.scalableMode == kScalableModeDataPartitioning) {
    reader.Skip(7);  // priority_breakpoint
  }
  d.slice.quantiserScaleCode = static_cast<int>(reader.Get(5));
  if (reader.Peek(1)) {
    reader.Skip(1 + 1 + 7);  // intra_slice_flag, intra_slice, reserved_bits
    while (reader.GetFlag() && reader.position < endBit) reader.Skip(8);  // extra_information_slice
  } else {
    reader.Skip(1);  // extra_bit_slice
  }

  ResetDcPredictors(d);
  ResetMotionVectorPredictors(d);
  d.slice.previousFrameFormat = false;
  const uint8_t* scan = d.pictureCoding.alternateScan ? kAlternateScan.data() : kZigzagScan.data();
  const QuantiserMatrices& m = d.matrices;
  for (int k = 0; k < 64; ++k) {
    const int z = kZigzagPosition[scan[k]];  // the weight belongs to the coefficient's own frequency
    d.slice.scanWeights[0][k] = m.intra[z];
    d.slice.scanWeights[1][k] = m.nonIntra[z];
    d.slice.scanWeights[2][k] = m.chromaIntra[z];
    d.slice.scanWeights[3][k] = m.chromaNonIntra[z];
  }
  d.slice.scaledWeightsScale = -1;

  const int macroblockCount = d.mbColumns * d.mbRows;
  do {
    DecodeMacroblock(preview, reader, macroblockCount);
  } while (d.errorCode == 0 && reader.position < endBit && reader.Peek(23) != 0);
}

}  // namespace kestrel::mpeg2
