// MPEG-2 video still-picture decoder for the trim dialog's previews.
//
// The frame grabber appends video elementary stream to the decoder's buffer
// and calls DecodeStep until the decoder reports a complete picture. The
// decoder parses headers (ISO/IEC 13818-2 clause 6.2), decodes the slices
// and macroblocks of I and P pictures and hands each macroblock to the
// frame store, which converts the first complete picture into the preview
// bitmap. B pictures are parsed but not rebuilt.
#pragma once

#include "preview/frame_store.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrel {

// Elementary stream buffer: 2 MiB of data, followed by zero bytes that are
// never written so that the bit reader may look past the data.
inline constexpr size_t kElementaryStreamBytes = 2097152;
inline constexpr size_t kElementaryStreamPadding = 16384;
// The decoder acts on start codes only while this much data is buffered
// ahead of the read position (or the input is exhausted).
inline constexpr size_t kDecodeLookAhead = 655360;

// Decoder state values.
inline constexpr int kDecoderReading = 0;          // more input may come
inline constexpr int kDecoderInputExhausted = 1;   // no more input
inline constexpr int kDecoderPictureComplete = 2;  // the first picture is done

// Error codes.
inline constexpr int kErrorForwardHorizontalFCode = 1;   // f_code[0][0] is 0
inline constexpr int kErrorForwardVerticalFCode = 2;     // f_code[0][1] is 0
inline constexpr int kErrorBackwardHorizontalFCode = 3;  // f_code[1][0] is 0
inline constexpr int kErrorBackwardVerticalFCode = 4;    // f_code[1][1] is 0
inline constexpr int kErrorMotionCode = 5;               // invalid motion_code
inline constexpr int kErrorAddressIncrement = 6;         // invalid macroblock_address_increment
inline constexpr int kErrorCodedBlockPattern = 7;        // invalid coded_block_pattern
inline constexpr int kErrorMacroblockType = 8;           // invalid macroblock_type
inline constexpr int kErrorDctCoefficient = 10;          // invalid DCT coefficient code
inline constexpr int kErrorCoefficientPastEnd = 11;      // a coefficient past position 63
inline constexpr int kErrorPictureTooSmall = 100;        // vertical_size_value 240 or less
inline constexpr int kErrorPictureTooLarge = 101;        // larger than the frame store

namespace mpeg2 {

// Clause 6.2.2.1.
struct SequenceHeader {
  int horizontalSizeValue = 0;         // horizontal_size_value (12 bits)
  int verticalSizeValue = 0;           // vertical_size_value (12 bits)
  int aspectRatioInformation = 0;      // aspect_ratio_information
  int frameRateCode = 0;               // frame_rate_code
  int bitRateValue = 0;                // bit_rate_value (18 bits)
  int vbvBufferSizeValue = 0;          // vbv_buffer_size_value (10 bits)
  int constrainedParametersFlag = 0;   // constrained_parameters_flag
};

// Clause 6.2.2.3.
struct SequenceExtension {
  int profileAndLevelIndication = 0;   // profile_and_level_indication
  int progressiveSequence = 0;         // progressive_sequence
  int chromaFormat = 1;                // chroma_format: 1 4:2:0, 2 4:2:2, 3 4:4:4
  int horizontalSizeExtension = 0;     // horizontal_size_extension (not applied)
  int verticalSizeExtension = 0;       // vertical_size_extension (not applied)
  int bitRateExtension = 0;            // bit_rate_extension
  int vbvBufferSizeExtension = 0;      // vbv_buffer_size_extension
  int lowDelay = 0;                    // low_delay
  int frameRateExtensionN = 0;         // frame_rate_extension_n
  int frameRateExtensionD = 0;         // frame_rate_extension_d
};

// Clause 6.2.2.4.
struct SequenceDisplayExtension {
  int videoFormat = 0;                 // video_format
  int colourDescription = 0;           // colour_description
  int colourPrimaries = 0;             // colour_primaries
  int transferCharacteristics = 0;     // transfer_characteristics
  int matrixCoefficients = 0;          // matrix_coefficients
  int displayHorizontalSize = 0;       // display_horizontal_size
  int displayVerticalSize = 0;         // display_vertical_size
};

// Clause 6.2.2.5.
struct SequenceScalableExtension {
  bool present = false;                // set by the extension, cleared by a sequence header
  int scalableMode = 0;                // scalable_mode (0 data partitioning)
  int layerId = 0;                     // layer_id
  int lowerLayerPredictionHorizontalSize = 0;
  int lowerLayerPredictionVerticalSize = 0;
  int horizontalSubsamplingFactorM = 0;
  int horizontalSubsamplingFactorN = 0;
  int verticalSubsamplingFactorM = 0;
  int verticalSubsamplingFactorN = 0;
  int pictureMuxEnable = 0;            // picture_mux_enable
  int muxToProgressiveSequence = 0;    // mux_to_progressive_sequence
  int pictureMuxOrder = 0;             // picture_mux_order
  int pictureMuxFactor = 0;            // picture_mux_factor
};

// Clause 6.2.2.6.
struct GroupOfPicturesHeader {
  uint32_t timeCode = 0;               // time_code (25 bits)
  int closedGop = 0;                   // closed_gop
  int brokenLink = 0;                  // broken_link
};

// Clause 6.2.3.
struct PictureHeader {
  int temporalReference = 0;           // temporal_reference
  int pictureCodingType = 0;           // picture_coding_type: 1 I, 2 P, 3 B
  int vbvDelay = 0;                    // vbv_delay
  int fullPelForwardVector = 0;        // full_pel_forward_vector
  int forwardFCode = 0;                // forward_f_code
  int fullPelBackwardVector = 0;       // full_pel_backward_vector
  int backwardFCode = 0;               // backward_f_code
};

// Clause 6.2.3.1.
struct PictureCodingExtension {
  int fCode[2][2] = {};                // f_code[s][t]
  int intraDcPrecision = 0;            // intra_dc_precision
  int pictureStructure = 3;            // picture_structure: 1 top, 2 bottom, 3 frame
  int topFieldFirst = 0;               // top_field_first
  int framePredFrameDct = 1;           // frame_pred_frame_dct
  int concealmentMotionVectors = 0;    // concealment_motion_vectors
  int qScaleType = 0;                  // q_scale_type
  int intraVlcFormat = 0;              // intra_vlc_format
  int alternateScan = 0;               // alternate_scan
  int repeatFirstField = 0;            // repeat_first_field
  int chroma420Type = 0;               // chroma_420_type
  int progressiveFrame = 1;            // progressive_frame
  int compositeDisplayFlag = 0;        // composite_display_flag
  int vAxis = 0;                       // v_axis
  int fieldSequence = 0;               // field_sequence
  int subCarrier = 0;                  // sub_carrier
  int burstAmplitude = 0;              // burst_amplitude
  int subCarrierPhase = 0;             // sub_carrier_phase
};

// Clause 6.2.3.2 (quant matrix extension) loads into QuantiserMatrices.

// Clause 6.2.3.3.
struct PictureDisplayExtension {
  int numberOfFrameCentreOffsets = 0;
  int frameCentreHorizontalOffset[3] = {};
  int frameCentreVerticalOffset[3] = {};
};

// Clause 6.2.2.7 (copyright extension).
struct CopyrightExtension {
  int copyrightFlag = 0;
  int copyrightIdentifier = 0;
  int originalOrCopy = 0;
  uint32_t copyrightNumber1 = 0;
  uint32_t copyrightNumber2 = 0;
  uint32_t copyrightNumber3 = 0;
};

// Clause 6.2.3.5.
struct PictureSpatialScalableExtension {
  int lowerLayerTemporalReference = 0;
  int lowerLayerHorizontalOffset = 0;
  int lowerLayerVerticalOffset = 0;
  int spatialTemporalWeightCodeTableIndex = 0;
  int lowerLayerProgressiveFrame = 0;
  int lowerLayerDeinterlacedFieldSelect = 0;
};

// Clause 6.2.3.4.
struct PictureTemporalScalableExtension {
  int referenceSelectCode = 0;
  int forwardTemporalReference = 0;
  int backwardTemporalReference = 0;
};

// The four quantiser matrices, in zigzag scan order (entry k weights the
// coefficient at position k of the default zigzag scan).
struct QuantiserMatrices {
  std::array<uint8_t, 64> intra{};
  std::array<uint8_t, 64> nonIntra{};
  std::array<uint8_t, 64> chromaIntra{};
  std::array<uint8_t, 64> chromaNonIntra{};
};

// State of the slice being decoded.
struct SliceState {
  int quantiserScaleCode = 0;          // quantiser_scale_code
  int dcPredictor[3] = {};             // dct_dc_pred for Y, Cb, Cr
  int pmv[2][2][2] = {};               // PMV[r][s][t]
  bool previousFrameFormat = false;    // the previous macroblock used frame-format vectors
  // Matrix weights in the order of the picture's scan (alternate or
  // zigzag): intra, non-intra, chroma intra, chroma non-intra.
  uint8_t scanWeights[4][64] = {};
  // scanWeights times quantiser_scale, for the scale scaledWeightsScale
  // (-1: not yet computed for this slice).
  uint16_t scaledWeights[4][64] = {};
  int scaledWeightsScale = -1;
};

}  // namespace mpeg2

struct Mpeg2PictureDecoder {
  // Elementary stream buffer and the positions (byte offsets) within it.
  std::array<uint8_t, kElementaryStreamBytes + kElementaryStreamPadding> buffer{};
  size_t readPosition = 0;
  size_t writePosition = 0;
  // Every byte of the buffer from here on is zero (the buffer is written
  // only through AppendElementaryStream and the decoder's own compaction),
  // so that BeginDecoding clears only what was written since.
  size_t zeroFrom = 0;

  int state = kDecoderReading;
  int errorCode = 0;
  int pictureCounter = 0;     // picture start codes met since the reset
  int macroblockAddress = 0;  // running address within the picture

  // Sequence state (kept from one grab to the next).
  mpeg2::SequenceHeader sequence;
  mpeg2::SequenceExtension sequenceExtension;
  mpeg2::SequenceDisplayExtension sequenceDisplay;
  mpeg2::SequenceScalableExtension sequenceScalable;
  mpeg2::CopyrightExtension copyright;
  mpeg2::GroupOfPicturesHeader groupOfPictures;
  mpeg2::QuantiserMatrices matrices;
  // Macroblock size of the sequence's pictures; 0 when no usable sequence
  // header has been met, which keeps slices from being decoded.
  int mbColumns = 0;
  int mbRows = 0;

  // Picture state.
  mpeg2::PictureHeader picture;
  mpeg2::PictureCodingExtension pictureCoding;
  mpeg2::PictureDisplayExtension pictureDisplay;
  mpeg2::PictureSpatialScalableExtension pictureSpatialScalable;
  mpeg2::PictureTemporalScalableExtension pictureTemporalScalable;

  mpeg2::SliceState slice;
  // Coefficients of the macroblock being decoded, inverse quantised into
  // natural order (saturation keeps them within 16 bits). They are all zero
  // between macroblocks: the inverse transform clears each block it reads.
  alignas(16) int16_t blocks[12][64] = {};
  // Samples of the luminance and chrominance blocks after the inverse
  // transform (natural order), for the frame store.
  alignas(16) int16_t samples[6][64] = {};
};

// The decoder and its frame store, which exist once for the whole process.
struct PreviewDecoderState {
  Mpeg2PictureDecoder decoder;
  FrameStore frames;
};

// Begins a grab: the forward reference index becomes 0 and the target index
// 1, the first kDecodeLookAhead bytes of the buffer are cleared, and state,
// positions, error code and picture counter become 0.
void BeginDecoding(PreviewDecoderState& preview);

// Appends up to `size` bytes at the write position, as far as the buffer has
// room; returns the number of bytes appended.
size_t AppendElementaryStream(Mpeg2PictureDecoder& decoder, const uint8_t* bytes, size_t size);

// Acts on the start codes in the buffer until more input is needed, no
// further start code is found, or a picture is complete (state 2). Returns
// 1 only when a sequence header cannot be decoded (error code 100 for 240
// lines or fewer, 101 for a picture larger than the frame store); errors in
// slices set the error code and return 0.
int DecodeStep(PreviewDecoderState& preview);

}  // namespace kestrel
