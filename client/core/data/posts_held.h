// Posts sent as one batch.
#pragma once

#include <utility>

#include "platform/db/dataset.h"

namespace dorvik {

// Holds back a dataset's AfterPost (where its rule sends each posted row to the server) for the
// object's lifetime: a command that posts many rows sends them afterwards in one apply, one
// transaction, instead of one round trip and commit a row.
class TPostsHeld {
 public:
  explicit TPostsHeld(TDataSet& dataset)
      : dataset_(dataset), after_post_(std::exchange(dataset.AfterPost, nullptr)) {}
  ~TPostsHeld() { dataset_.AfterPost = std::move(after_post_); }
  TPostsHeld(const TPostsHeld&) = delete;
  TPostsHeld& operator=(const TPostsHeld&) = delete;

 private:
  TDataSet& dataset_;
  TDataSet::TDataSetNotifyEvent after_post_;
};

}  // namespace dorvik
