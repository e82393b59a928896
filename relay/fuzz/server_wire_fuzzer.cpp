// libFuzzer target: the server socket as a peer reaches it, before and after a login. The first
// byte chooses how: bit 0 proves the installation's secret and logs in first (so that the rest
// arrives from a verified client), the other bits the size of the pieces the rest arrives in.
// The server's handlers answer from small memory datasets. Each input meets a server and
// datasets of its own, so that no session, pooled connection or row an input leaves meets the
// next. A closed connection (a protocol error), an error reply or any answer is fine; a crash, a
// leak or an escaped exception is not.

#include <QCoreApplication>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "relay/client_dataset.h"
#include "relay/relay_messages.h"
#include "relay/relay_proof.h"
#include "relay/server_socket.h"
#include "relay/wire_format.h"

namespace {

using namespace dorvik;

// Time-outs never fire while an input runs.
class NoTimer : public TRelayTimer {
 public:
  void Start(int, std::function<void()>) override {}
  void Stop() override {}
};

void Fill(TRelayClientDataSet& ds, int rows) {
  ds.Close();
  ds.FieldDefs().Clear();
  ds.FieldDefs().Add("ID", ftString, 10);
  ds.FieldDefs().Add("N", ftInteger);
  ds.FieldDefs().Add("Notes", ftMemo);
  ds.FieldDefs().Add("Photo", ftBlob);
  ds.CreateDataSet();
  for (int i = 0; i < rows; ++i) {
    ds.AppendRecord({Variant("K" + std::to_string(i)), Variant(i),
                     i % 2 == 0 ? Variant("note") : Variant(),
                     Variant::FromBytes({1, 2, static_cast<std::uint8_t>(i)})});
  }
}

struct Fixture {
  TRelayServerSocket server;
  TRelayClientDataSet rows, provider_rows, method_rows, meta;
  std::vector<std::uint8_t> challenge;
  std::string client_nonce = std::string(relay_proof::kNonceSize, 'n');

  Fixture() {
    server.SetTimerFactory([] { return std::unique_ptr<TRelayTimer>(new NoTimer); });
    server.MaxRequestItems = 20000;
    Fill(rows, 3);
    Fill(provider_rows, 2);
    Fill(method_rows, 1);
    Fill(meta, 2);
    server.DataSet = &rows;
    server.InstallationSecret = "fuzz";
    server.OnVerifyLogin = [](TRelayServerSocket&, TRelayServerClient&, const TRelayLogin& l,
                              bool& verified) { verified = l.user_name == "FUZZ"; };
    server.OnSubmitSQL = [](TRelayServerSocket&, TRelayServerClient&, TDataSet*, const std::string&,
                            const std::string& sql, TRelaySelectOptions, const TParams& params) {
      for (int i = 0; i < params.Count(); ++i) params[i].AsString();
      if (sql.find("FAIL") != std::string::npos) throw Exception("SQL error");
    };
    server.OnExecSQLParamList = [](TRelayServerSocket&, TRelayServerClient&, TDataSet*,
                                   const std::string&, const std::string& sql, bool& result,
                                   std::string& error, const TParams& params) {
      for (int i = 0; i < params.Count(); ++i) params[i].AsString();
      result = sql.find("FAIL") == std::string::npos;
      if (!result) error = "Key violation";
    };
    server.OnInsertAutoIncrementFetch = [](TRelayServerSocket&, TRelayServerClient&, TDataSet*,
                                           const std::string&, const std::string&,
                                           const std::string&, std::int64_t& value) { value = 7; };
    server.OnFetchBlobEvent = [](TRelayServerSocket&, TRelayServerClient&, TDataSet*,
                                 const std::string&, const std::string&, const std::string&,
                                 const std::string& where, std::vector<std::uint8_t>& data) {
      data.assign(where.begin(), where.end());
    };
    server.OnFetchMetaData = [this](TRelayServerSocket& s, TRelayServerClient&, int request,
                                    const std::string&, const std::string&, const std::string&) {
      if (request == kMetaTables) s.SetMetaDataSet(&meta);
      if (request == kMetaFields) throw Exception("Table does not exist");
    };
    server.OnCodedMessage = [](TRelayServerSocket& s, TRelayServerClient&, int id,
                               const std::string&) {
      std::lock_guard<std::mutex> lock(s.SessionPool().Lock());
      if (id == 1001) s.SessionPool().PurgeDeadSessions();
      if (id == 1002) s.SessionPool().TrimIdleSessions(2);
    };
    server.OnCodedParamList = [](TRelayServerSocket&, TRelayServerClient&, int,
                                 const TParams& params) {
      for (int i = 0; i < params.Count(); ++i) params[i].AsString();
    };
    server.OnProviderConvertParams = [](TRelayServerSocket&, TRelayProvider&, TParams& params,
                                        bool& converted) {
      params.CreateParam(ftString, "sID", ptInput);
      converted = true;
    };
    server.OnProviderSetParams = [](TRelayServerSocket&, TRelayServerClient&, TRelayProvider&,
                                    const TParams& params) {
      for (int i = 0; i < params.Count(); ++i) params[i].AsString();
    };
    TRelayProvider provider;
    provider.name = "RelayDataModule.APRows";
    provider.dataset = &provider_rows;
    provider.update_table = "Rows";
    provider.prime_fields = "ID";
    server.RegisterProvider(provider);
    server.RegisterMethod("RelayDataModule.Rows", [this](TRelayMethodCall& call) {
      call.OutParam("Count", ftInteger).SetAsInteger(call.ParamByName("A").AsInteger());
      call.Result = &method_rows;
    });
    TRelayRequest request;
    request.kind = rmChallenge;
    request.nonce = client_nonce;
    challenge = EncodeRelayFrame(rmChallenge, 1, EncodeRequest(request), false);
  }

  // The login of a client that proved the secret, for the server's answer to `challenge`.
  std::vector<std::uint8_t> Login(const TRelayFrame& answer) const {
    TRelayReply reply = DecodeReply(answer.kind, answer.body);
    TRelayRequest request;
    request.kind = rmLogin;
    request.user_name = "FUZZ";
    request.secret_proof = relay_proof::ClientProof("fuzz", client_nonce, reply.nonce);
    return EncodeRelayFrame(rmLogin, 2, EncodeRequest(request), false);
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication* app = new QCoreApplication(*argc, *argv);
  (void)app;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  Fixture f;
  const std::uint8_t mode = data[0];
  ++data;
  --size;
  bool closed = false;
  TRelayFrameDecoder replies;
  bool handshake = (mode & 1) != 0;
  int id = f.server.AttachPeer(
      [&](const std::uint8_t* bytes, std::size_t n) {
        if (handshake) replies.Feed(bytes, n);
      },
      [&closed] { closed = true; });
  if (handshake) {
    f.server.PeerReceive(id, f.challenge.data(), f.challenge.size());
    TRelayFrame answer;
    if (replies.Next(answer)) {
      std::vector<std::uint8_t> login = f.Login(answer);
      f.server.PeerReceive(id, login.data(), login.size());
    }
    handshake = false;
  }
  const std::size_t piece = 1 + static_cast<std::size_t>(mode >> 1) * 37;
  for (std::size_t at = 0; at < size && !closed; at += piece) {
    f.server.PeerReceive(id, data + at, std::min(piece, size - at));
  }
  if (!closed) f.server.DetachPeer(id);
  // Dropped connections leave their timers to the event loop.
  QCoreApplication::processEvents();
  return 0;
}
