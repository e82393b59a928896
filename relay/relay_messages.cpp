/*
 * Turns requests and replies into message bodies and back. Members are written and read by
 * position, so each encoder case and its decoder case must name the same members in the same
 * order. The field lists of data replies also go through a connection's slots: the encoder only
 * proposes a slot and Commit fills it, while the decoder fills it on reading the list. Both ends
 * agree as long as a sent reply is committed before the next is encoded and replies are decoded in
 * the order sent. A kind without a case raises ERelayProtocolError in both directions.
 */
#include "relay/relay_messages.h"

#include <algorithm>

namespace dorvik {

namespace {

// Every switch below ends here for a kind it has no case for, when encoding as well as decoding.
// rmCodedParamList has a case in both directions.
[[noreturn]] void WrongKind() {
  throw ERelayProtocolError("Malformed message from the peer: wrong direction");
}

void WriteValues(TRelayWireWriter& w, const std::vector<Variant>& values) {
  w.U32(static_cast<std::uint32_t>(values.size()));
  for (const Variant& v : values) w.Value(v);
}
// These numbers are the first byte of a data reply's body, so both ends must agree on them.
enum FieldListForm : std::uint8_t { kListOnly = 0, kListKept = 1, kListAsKept = 2 };

// Position counts: the same columns in another order are another list, because row values are
// matched to fields by position alone. The names are compared last, after the cheaper members.
bool SameFields(const std::vector<TRelayFieldInfo>& a, const std::vector<TRelayFieldInfo>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].type != b[i].type || a[i].size != b[i].size || a[i].required != b[i].required ||
        a[i].name != b[i].name) {
      return false;
    }
  }
  return true;
}

void WriteFieldList(TRelayWireWriter& w, const std::vector<TRelayFieldInfo>& fields,
                    const std::shared_ptr<const std::vector<TRelayFieldInfo>>& shared,
                    TRelayFieldSlots* slots) {
  // Without slots the list goes out whole, and the receiver's slots stay as they are.
  if (slots == nullptr) {
    w.U8(kListOnly);
    w.Fields(fields);
    return;
  }
  for (std::size_t s = 0; s < kRelayFieldListSlots; ++s) {
    if (!slots->kept[s]) continue;
    // The same shared list is the same fields without looking at them; another list may still
    // hold the same fields (a dataset's list made again after a change and its undoing).
    bool same = shared != nullptr && slots->shared[s] == shared;
    if (!same && SameFields(slots->lists[s], fields)) {
      same = true;
      // The next reply with this list is known by its pointer.
      if (shared != nullptr) slots->shared[s] = shared;
    }
    // A hit leaves pending_slot at -1 and next where it was, so a later Commit does nothing. Slots
    // are therefore refilled in turn, however often a list is used.
    if (same) {
      w.U8(kListAsKept);
      w.U8(static_cast<std::uint8_t>(s));
      return;
    }
  }
  // No slot holds the list, so it is proposed for the next one. The slot's present list stays
  // valid until Commit; if this reply is never committed, the following miss proposes the same
  // slot again.
  std::size_t s = slots->next;
  slots->pending_slot = static_cast<int>(s);
  slots->pending = fields;
  slots->pending_shared = shared;
  w.U8(kListKept);
  w.U8(static_cast<std::uint8_t>(s));
  w.Fields(fields);
}

// With `shared` (a reply read with its rows as a block), the list goes there as a shared list
// and nothing is returned.
std::vector<TRelayFieldInfo> ReadFieldList(
    TRelayWireReader& r, TRelayFieldSlots* slots,
    std::shared_ptr<const std::vector<TRelayFieldInfo>>* shared = nullptr) {
  std::uint8_t form = r.U8();
  if (form == kListOnly) {
    if (shared == nullptr) return r.Fields();
    *shared = std::make_shared<const std::vector<TRelayFieldInfo>>(r.Fields());
    return {};
  }
  // Checked before the slot number is read, so an unknown form is reported as such.
  if (form != kListKept && form != kListAsKept)
    throw ERelayProtocolError("Malformed message from the peer: an unknown field list form");
  std::uint8_t s = r.U8();
  if (s >= kRelayFieldListSlots)
    throw ERelayProtocolError("Malformed message from the peer: a field list slot out of range");
  if (form == kListKept) {
    std::vector<TRelayFieldInfo> fields = r.Fields();
    if (slots != nullptr) {
      // The slot changes here, before the rows are read. An occupied slot is simply overwritten,
      // as happens once the sender has gone through all its slots.
      slots->lists[s] = fields;
      slots->kept[s] = true;
      // A new shared list replaces the pointer instead of changing the old list, so replies
      // decoded earlier keep the fields their rows were read with.
      slots->received[s] = std::make_shared<const std::vector<TRelayFieldInfo>>(fields);
      if (shared != nullptr) {
        *shared = slots->received[s];
        return {};
      }
    } else if (shared != nullptr) {
      *shared = std::make_shared<const std::vector<TRelayFieldInfo>>(std::move(fields));
      return {};
    }
    return fields;
  }
  // Without this check a slot never filled would pass for a list of no fields.
  if (slots == nullptr || !slots->kept[s])
    throw ERelayProtocolError("Malformed message from the peer: a field list slot that holds none");
  if (shared != nullptr) {
    // Commit fills lists and kept but not received, so a slot filled that way gets its shared copy
    // on first use.
    if (slots->received[s] == nullptr) {
      slots->received[s] = std::make_shared<const std::vector<TRelayFieldInfo>>(slots->lists[s]);
    }
    *shared = slots->received[s];
    return {};
  }
  return slots->lists[s];
}

}  // namespace

// Makes the proposed list the one that later replies may name by slot. Without a proposal it does
// nothing, so it can follow any reply, and a second call changes nothing. The slots are used in a
// ring: after slot 7, next becomes (7 + 1) % 8 = 0.
void TRelayFieldSlots::Commit() {
  if (pending_slot < 0) return;
  auto s = static_cast<std::size_t>(pending_slot);
  lists[s] = std::move(pending);
  // Assigned even when null, for a list that came without a shared pointer. Otherwise the slot
  // would keep the pointer of its former list, and that list would be taken for the new one.
  shared[s] = std::move(pending_shared);
  kept[s] = true;
  next = (s + 1) % kRelayFieldListSlots;
  pending_slot = -1;
  pending.clear();
  pending_shared.reset();
}

namespace {

// The count on the wire must equal what the caller expects, so code that indexes values by field
// need not check the width again.
std::vector<Variant> ReadValues(TRelayWireReader& r, std::size_t expected) {
  std::uint32_t n = r.Count(1);
  if (n != expected)
    throw ERelayProtocolError("Malformed message from the peer: a row of the wrong width");
  std::vector<Variant> values;
  values.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) values.push_back(r.Value());
  return values;
}

}  // namespace

// Only the members named in the kind's case are sent; others that the caller filled in are dropped
// without an error.
std::vector<std::uint8_t> EncodeRequest(const TRelayRequest& q) {
  TRelayWireWriter w;
  switch (q.kind) {
    case rmLogin:
      w.Str(q.user_name);
      w.Str(q.password);
      w.Str(q.app_name);
      w.Str(q.secret_proof);
      break;
    case rmChallenge:
      w.Str(q.nonce);
      break;
    case rmUtility:
      w.I32(q.code);
      break;
    case rmSubmitSQL:
      w.Str(q.database);
      w.Str(q.name);
      w.Params(q.params);
      w.U32(q.options);
      break;
    case rmProviderFetch:
    case rmMethodCall:
      w.Str(q.name);
      w.Params(q.params);
      w.U32(q.options);
      break;
    case rmProviderParams:
      w.Str(q.name);
      break;
    case rmApply:
      w.Str(q.transaction);
      w.Str(q.name);
      w.U32(static_cast<std::uint32_t>(q.statements.size()));
      for (const TRelayStatement& s : q.statements) {
        w.Str(s.sql);
        w.Params(s.params);
        w.Str(s.autoinc_table);
        w.Str(s.autoinc_field);
      }
      break;
    case rmProviderApply:
      w.Str(q.name);
      w.Str(q.transaction);
      // The fields go before the changes because the decoder takes their number as the width of
      // every change. Widths are not checked here; the decoder refuses those that do not fit.
      w.Fields(q.fields);
      w.U32(static_cast<std::uint32_t>(q.changes.size()));
      for (const TRelayChange& c : q.changes) {
        w.U8(c.kind);
        WriteValues(w, c.old_values);
        WriteValues(w, c.new_values);
        w.U32(static_cast<std::uint32_t>(c.changed.size()));
        for (bool b : c.changed) w.U8(b ? 1 : 0);
      }
      break;
    case rmFetchBlob:
      w.Str(q.database);
      w.Str(q.name);
      w.Str(q.arg1);
      w.Str(q.arg2);
      break;
    case rmMetaData:
      w.I32(q.code);
      w.Str(q.database);
      w.Str(q.arg1);
      w.Str(q.arg2);
      break;
    case rmCodedMessage:
      w.I32(q.code);
      w.Str(q.name);
      break;
    case rmCodedParamList:
      w.I32(q.code);
      w.Params(q.params);
      break;
    case rmKeepAlive:
      break;
    // The database comes last here, unlike in the other requests that carry one.
    case rmAutoIncFetch:
      w.Str(q.name);
      w.Str(q.arg1);
      w.Str(q.database);
      break;
    default:
      WrongKind();
  }
  return w.Take();
}

TRelayRequest DecodeRequest(std::uint16_t kind, const std::vector<std::uint8_t>& body,
                            std::size_t max_items) {
  TRelayWireReader r(body);
  // Set before the first read, so that the parameters, statements and changes below all fall under
  // the limit.
  r.LimitItems(max_items);
  TRelayRequest q;
  q.kind = static_cast<RelayMessageKind>(kind);
  switch (kind) {
    case rmLogin:
      q.user_name = r.Str();
      q.password = r.Str();
      q.app_name = r.Str();
      q.secret_proof = r.Str();
      break;
    case rmChallenge:
      q.nonce = r.Str();
      break;
    case rmUtility:
      q.code = r.I32();
      break;
    case rmSubmitSQL:
      q.database = r.Str();
      q.name = r.Str();
      r.Params(q.params);
      q.options = r.U32();
      break;
    case rmProviderFetch:
    case rmMethodCall:
      q.name = r.Str();
      r.Params(q.params);
      q.options = r.U32();
      break;
    case rmProviderParams:
      q.name = r.Str();
      break;
    case rmApply: {
      q.transaction = r.Str();
      q.name = r.Str();
      std::uint32_t n = r.Count(16);
      for (std::uint32_t i = 0; i < n; ++i) {
        r.TakeItem();
        TRelayStatement s;
        s.sql = r.Str();
        r.Params(s.params);
        s.autoinc_table = r.Str();
        s.autoinc_field = r.Str();
        q.statements.push_back(std::move(s));
      }
      break;
    }
    case rmProviderApply: {
      q.name = r.Str();
      q.transaction = r.Str();
      q.fields = r.Fields();
      // The argument is the fewest bytes one change can take: 1 for the kind and 4 for each of its
      // three counts, so 13. A count too large for the bytes left is refused before the loop.
      std::uint32_t n = r.Count(13);
      for (std::uint32_t i = 0; i < n; ++i) {
        r.TakeItem();
        TRelayChange c;
        std::uint8_t k = r.U8();
        // Must come before the cast, since the widths expected below depend on the kind being one
        // of the three known ones.
        if (k > ukDelete)
          throw ERelayProtocolError("Malformed message from the peer: an unknown change kind");
        c.kind = static_cast<TRelayUpdateKind>(k);
        std::size_t width = q.fields.size();
        // With three fields, a modify has 3 old values, 3 new values and 3 flags; an insert has 0,
        // 3 and 0; a delete has 3, 0 and 0.
        c.old_values = ReadValues(r, c.kind == ukInsert ? 0 : width);
        c.new_values = ReadValues(r, c.kind == ukDelete ? 0 : width);
        std::uint32_t m = r.Count(1);
        if (m != (c.kind == ukModify ? width : 0)) {
          throw ERelayProtocolError(
              "Malformed message from the peer: a change mask of the wrong width");
        }
        for (std::uint32_t j = 0; j < m; ++j) {
          std::uint8_t b = r.U8();
          if (b > 1)
            throw ERelayProtocolError(
                "Malformed message from the peer: a change flag out of range");
          c.changed.push_back(b == 1);
        }
        q.changes.push_back(std::move(c));
      }
      break;
    }
    case rmFetchBlob:
      q.database = r.Str();
      q.name = r.Str();
      q.arg1 = r.Str();
      q.arg2 = r.Str();
      break;
    case rmMetaData:
      q.code = r.I32();
      q.database = r.Str();
      q.arg1 = r.Str();
      q.arg2 = r.Str();
      break;
    case rmCodedMessage:
      q.code = r.I32();
      q.name = r.Str();
      break;
    case rmCodedParamList:
      q.code = r.I32();
      r.Params(q.params);
      break;
    case rmKeepAlive:
      break;
    case rmAutoIncFetch:
      q.name = r.Str();
      q.arg1 = r.Str();
      q.database = r.Str();
      break;
    default:
      WrongKind();
  }
  // Bytes left after the last member make the body invalid, which also catches a peer that writes
  // more members than are read here.
  r.ExpectEnd();
  return q;
}

std::vector<std::uint8_t> EncodeReply(const TRelayReply& p, TRelayFieldSlots* slots) {
  TRelayWireWriter w;
  EncodeReplyInto(w, p, slots);
  return w.Take();
}

void EncodeReplyInto(TRelayWireWriter& w, const TRelayReply& p, TRelayFieldSlots* slots) {
  // Drops a proposal left by an earlier reply that was not committed. This is done for every kind,
  // or a Commit after an acknowledgement, say, would fill a slot with a list the client never
  // received.
  if (slots != nullptr) {
    slots->pending_slot = -1;
    slots->pending_shared.reset();
  }
  switch (p.kind) {
    case rmLoginReply:
      w.U8(p.ok ? 1 : 0);
      break;
    case rmUtilityReply:
      w.I32(p.code);
      w.Str(p.text);
      break;
    case rmDataReply:
      WriteFieldList(w, p.shared_fields != nullptr ? *p.shared_fields : p.fields, p.shared_fields,
                     slots);
      // Rows already in wire form are copied as they are. Their count and width must match
      // encoded_row_count and the list just written, because nothing here checks them.
      if (p.rows_encoded) {
        w.U32(p.encoded_row_count);
        w.Append(p.encoded_rows.Written());
      } else {
        w.U32(static_cast<std::uint32_t>(p.rows.size()));
        for (const TRelayRow& row : p.rows) w.Row(row);
      }
      w.Params(p.params);
      w.Str(p.update_table);
      w.Str(p.prime_fields);
      break;
    case rmParamsReply:
      w.Params(p.params);
      break;
    case rmApplyReply:
      w.U8(p.ok ? 1 : 0);
      w.Str(p.text);
      w.U32(static_cast<std::uint32_t>(p.autoinc_values.size()));
      for (std::int64_t v : p.autoinc_values) w.I64(v);
      break;
    case rmBlobReply:
      w.Blob(p.bytes);
      break;
    case rmErrorReply:
    case rmBroadcast:
    case rmProviderBroadcast:
      w.Str(p.text);
      break;
    case rmValueReply:
      w.Value(p.value);
      break;
    case rmCodedParamList:
      w.I32(p.code);
      w.Params(p.params);
      break;
    case rmAck:
      break;
    case rmChallengeReply:
      w.Str(p.nonce);
      w.Str(p.proof);
      break;
    default:
      WrongKind();
  }
}

TRelayReply DecodeReply(std::uint16_t kind, const std::vector<std::uint8_t>& body,
                        TRelayFieldSlots* slots, bool rows_as_block) {
  TRelayWireReader r(body);
  TRelayReply p;
  p.kind = static_cast<RelayMessageKind>(kind);
  auto flag = [&r] {
    std::uint8_t b = r.U8();
    if (b > 1) throw ERelayProtocolError("Malformed message from the peer: a flag out of range");
    return b == 1;
  };
  switch (kind) {
    case rmLoginReply:
      p.ok = flag();
      break;
    case rmUtilityReply:
      p.code = r.I32();
      p.text = r.Str();
      break;
    case rmDataReply: {
      // Read first, since the rows carry no width of their own and are split by the number of
      // fields. With rows_as_block, shared_fields is set on every path that returns, so the next
      // line may follow the pointer.
      p.fields = ReadFieldList(r, slots, rows_as_block ? &p.shared_fields : nullptr);
      // Each value takes at least one byte; a row of no fields takes none, so cap those too.
      std::size_t width = rows_as_block ? p.shared_fields->size() : p.fields.size();
      // With 5 fields, a count of 100 needs at least 500 bytes still in the body.
      std::uint32_t n = r.Count(width);
      if (width == 0 && n != 0)
        throw ERelayProtocolError("Malformed message from the peer: rows without fields");
      if (rows_as_block) {
        auto block = std::make_shared<TRelayRowBlock>();
        r.Rows(width, n, *block);
        p.row_block = std::move(block);
      } else {
        // A row takes more memory than its smallest wire form, so the peer's count reserves room
        // for at most 4096 rows. Beyond that the vector grows as rows are really read.
        p.rows.reserve(std::min<std::uint32_t>(n, 4096));
        for (std::uint32_t i = 0; i < n; ++i) p.rows.push_back(r.Row(width));
      }
      r.Params(p.params);
      p.update_table = r.Str();
      p.prime_fields = r.Str();
      break;
    }
    case rmParamsReply:
      r.Params(p.params);
      break;
    case rmApplyReply: {
      p.ok = flag();
      p.text = r.Str();
      // Each value is a 64-bit integer, hence 8 bytes at the least.
      std::uint32_t n = r.Count(8);
      for (std::uint32_t i = 0; i < n; ++i) p.autoinc_values.push_back(r.I64());
      break;
    }
    case rmBlobReply:
      p.bytes = r.Blob();
      break;
    case rmErrorReply:
    case rmBroadcast:
    case rmProviderBroadcast:
      p.text = r.Str();
      break;
    case rmValueReply:
      p.value = r.Value();
      break;
    case rmCodedParamList:
      p.code = r.I32();
      r.Params(p.params);
      break;
    case rmAck:
      break;
    case rmChallengeReply:
      p.nonce = r.Str();
      p.proof = r.Str();
      break;
    default:
      WrongKind();
  }
  r.ExpectEnd();
  return p;
}

}  // namespace dorvik
