// Finishing a pack or zap whose process was killed.
//
// A pack or zap keeps a before-image of every file it changes beside that
// file, named after it ("T.DBF~" and six characters, "T.FPT~…"). The table's
// own image is taken first, when the rewrite starts, and is the first one
// deleted once the rewrite has taken effect. So a table image left behind
// means the rewrite never ended: every image of the table is written back.
// A memo image without a table image means the rewrite had taken effect and
// the process died while deleting its images: the image is only deleted.
// The packed memo file of an unfinished pack ("T.FPT~p…"), images cut to
// nothing by a rewrite that ended and images that were never completed (their
// file was not yet touched) are deleted too.
//
// Images still locked by a live process, and whole copies kept after a failed
// write-back (they carry no trailer), are left alone.
#pragma once

#include <string>

#include "engine/dbf/before_image.h"

namespace dbs {

struct RewriteRecovery {
  int written_back = 0;  // files given their old bytes again
  int deleted = 0;       // images of a rewrite that had taken effect, unused temporaries
};

// Recovers the files of the table `table`, which the caller has open
// exclusively (its path resolved, with extension). Returns false with
// `fault` set when an image could not be written back; the images are then
// kept for the next attempt.
bool RecoverInterruptedRewrite(platform::File* table, bool sync, RewriteRecovery* out, BeforeImage::Fault* fault);

}  // namespace dbs
