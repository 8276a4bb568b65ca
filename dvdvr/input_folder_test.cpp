// The names a recording's files can have, as the folder search and the
// input browser tell them apart.
#include "dvdvr/input_folder.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

TEST(RecordingFileNames, VroPiecesAndImagePieces) {
  struct Case {
    const char* name;
    bool vro, firstPiece, piece, imagePiece;
  };
  const Case cases[] = {
      {"VR_MOVIE.VRO", true, false, false, false},
      {"vr_movie.vro", true, false, false, false},
      {"VR_MOVIE.VR1", false, true, true, false},
      {"VR_MOVIE.VRO01", false, true, true, false},
      {"vr_movie.vro1", false, true, true, false},
      {"VR_MOVIE.VR2", false, false, true, false},   // a following piece
      {"VR_MOVIE.VRO11", false, false, true, false}, // no series begins at 11
      {"VR_MOVIE.VR", false, false, false, false},
      {"VR_MOVIE.VRX1", false, false, false, false},
      {"DISC.I01", false, false, false, true},
      {"disc.i09", false, false, false, true},
      {"DISC.I00", false, false, false, false},
      {"DISC.I10", false, false, false, false},
      {"NOTES", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsVroName(c.name), c.vro);
    EXPECT_EQ(IsFirstVroPieceName(c.name), c.firstPiece);
    EXPECT_EQ(IsVroPieceName(c.name), c.piece);
    EXPECT_EQ(IsDiscImagePieceName(c.name), c.imagePiece);
  }
}

}  // namespace
}  // namespace kestrel
