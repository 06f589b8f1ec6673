/*
 * Serves HTTP over Asio and Beast, with one io_context per network thread. The first context
 * accepts and hands new connections to the contexts in turn. A Connection then reads and checks a
 * header, reads the body, calls the handler and writes the answer, after which it starts over or
 * drains and closes. Handlers answer through a Responder from whatever thread they like; the
 * answer is posted back to the connection's own thread. Pending operations keep a connection
 * alive, and its destructor updates the shared counts under a mutex, which is how a stopping
 * server learns that the last one has gone.
 */
#include "http_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <unordered_map>

namespace ludo_server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

// A negative descriptor means there is nothing to close. Answers share the file through
// shared_ptr, so it stays open until the last of them is done.
OpenFile::~OpenFile() {
  if (fd >= 0) ::close(fd);
}

// Names compare without regard to case and the first match wins. The view points into this
// request's headers, so it must not outlive them. An absent header and an empty one look the same.
std::string_view HttpRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (beast::iequals(k, name)) return v;
  }
  return {};
}

namespace {

// An answer's body: bytes in memory, or a slice of an open file read in
// chunks as the socket takes them.
struct SliceBody {
  // If bytes is set it is used and file is ignored. length is what get() delivers in total, and
  // offset is where it starts in either source.
  struct value_type {
    std::shared_ptr<const std::string> bytes;
    std::shared_ptr<OpenFile> file;
    uint64_t offset = 0, length = 0;
  };
  static uint64_t size(const value_type& v) { return v.length; }

  class writer {
   public:
    using const_buffers_type = asio::const_buffer;
    // Keeps a reference to the body value, so the response must stay in place while its serializer
    // exists.
    template <bool isRequest, class Fields>
    writer(const http::header<isRequest, Fields>&, const value_type& v) : v_(v) {}
    void init(error_code& ec) { ec = {}; }
    // The flag in the returned pair says whether more will follow. A slice of 150000 bytes from a
    // file comes as 65536 and 65536 with true, then 18928 with false, if the reads come back full.
    // A length of 0 yields nothing at all.
    boost::optional<std::pair<const_buffers_type, bool>> get(error_code& ec) {
      ec = {};
      if (pos_ >= v_.length) return boost::none;
      if (v_.bytes) {
        pos_ = v_.length;
        return {{asio::const_buffer(v_.bytes->data() + v_.offset, v_.length), false}};
      }
      // Allocated at the first file chunk, so answers from memory do without it. The same block is
      // refilled for the next chunk.
      if (!chunk_) chunk_ = std::make_unique<char[]>(kChunk);
      size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, v_.length - pos_));
      // pread takes its own offset and leaves the descriptor's position alone, so several answers
      // can read one open file at once. A short read just makes a smaller chunk.
      ssize_t got = ::pread(v_.file->fd, chunk_.get(), want, static_cast<off_t>(v_.offset + pos_));
      if (got <= 0) {
        // The file shrank or failed under us: the answer cannot be completed.
        ec = asio::error::make_error_code(asio::error::broken_pipe);
        return boost::none;
      }
      pos_ += static_cast<uint64_t>(got);
      return {{asio::const_buffer(chunk_.get(), static_cast<size_t>(got)), pos_ < v_.length}};
    }

   private:
    static constexpr size_t kChunk = 64 * 1024;
    const value_type& v_;
    uint64_t pos_ = 0;
    std::unique_ptr<char[]> chunk_;
  };
};

using Response = http::response<SliceBody>;

const char* reason_for(int status) {
  switch (status) {
    case 400: return "bad request";
    case 408: return "the request took too long to arrive";
    case 413: return "body too large";
    case 431: return "request header too large";
    case 503: return "too many connections from this address";
    default: return "internal error";
  }
}

using Parser = http::request_parser<http::string_body>;

void limit(Parser& p, const HttpLimits& l) {
  p.header_limit(static_cast<uint32_t>(std::min<size_t>(l.max_header_bytes, UINT32_MAX)));
  p.body_limit(l.max_body_bytes);
}

// The header as read, against the limits and the framing rules: 0, or the
// status that refuses it.
int check_header(const Parser& p, const HttpLimits& l, std::string& why) {
  const auto& h = p.get();
  size_t fields = 0, lengths = 0;
  for (const auto& f : h) {
    ++fields;
    if (f.name() == http::field::content_length) {
      ++lengths;
      // A value such as "5, 5" is two lengths folded into one field and counts as two, so it is
      // refused like two separate fields.
      if (f.value().find(',') != beast::string_view::npos) ++lengths;
    }
  }
  // The comma expression stores the reason and returns the number after it. With a limit of 64, a
  // header of 64 fields passes and one of 65 gets 431.
  if (fields > l.max_header_count) return why = "too many header fields", 431;
  if (lengths > 1) return why = "more than one Content-Length", 400;
  auto te = h.find(http::field::transfer_encoding);
  if (te != h.end() && !beast::iequals(te->value(), "chunked")) return why = "unsupported Transfer-Encoding", 400;
  return 0;
}

// What a failed read means: a status to answer with, or 0 to just close.
int status_of_read_error(const error_code& ec) {
  // The limits are tested first because their codes belong to the same HTTP category that ends in
  // 400 below. Codes of other categories come from the socket and mean there is nobody to answer.
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return 431;
  if (ec == http::error::body_limit) return 413;
  // The peer left, or the network failed: a request cut short gets no answer.
  if (ec.category() != make_error_code(http::error::bad_method).category() || ec == http::error::end_of_stream ||
      ec == http::error::partial_message || ec == http::error::need_more)
    return 0;
  return 400;
}

void fill_request(HttpRequest& req, http::request<http::string_body>&& msg) {
  req.method = std::string(msg.method_string());
  req.target = std::string(msg.target());
  // "/a?x=1" gives "/a". Without a "?" find returns npos and substr keeps the whole target.
  req.path = req.target.substr(0, req.target.find('?'));
  req.headers.reserve(8);
  for (const auto& f : msg) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  req.body = std::move(msg.body());
}

// An IPv4 client that arrives on an IPv6 socket is written in its IPv4 form, so both kinds share
// one count in per_address. A peer that has already left becomes "-".
std::string peer_address(const tcp::socket& s) {
  error_code ec;
  tcp::endpoint ep = s.remote_endpoint(ec);
  if (ec) return "-";
  asio::ip::address a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  return a.to_string();
}

}  // namespace

// State shared by the connections, the acceptor and the stop sequence. The order of the members
// matters: contexts is built from io_threads, control refers to contexts[0], and the acceptor and
// timers are built on control. At least one thread is forced so that contexts[0] exists.
struct HttpServer::Impl {
  Impl(HttpLimits l, size_t threads, HttpHandler h)
      : limits(l), io_threads(std::max<size_t>(1, threads)), handler(std::move(h)), contexts(make_contexts(io_threads)) {
    // The guards keep run() from returning while a context has nothing to do; finish() drops them.
    for (auto& c : contexts) work.emplace_back(c->get_executor());
  }
  // One context per network thread: a connection lives on one, so its
  // handlers never wait for another thread and need no strand.
  static std::vector<std::unique_ptr<asio::io_context>> make_contexts(size_t n) {
    std::vector<std::unique_ptr<asio::io_context>> v;
    for (size_t i = 0; i < n; ++i) v.push_back(std::make_unique<asio::io_context>(1));
    return v;
  }
  // Connections the contexts destroy below must not post to them.
  ~Impl() { dying = true; }

  HttpLimits limits;
  size_t io_threads;
  HttpHandler handler;
  AccessLog log;
  ErrorBody error_body = [](int, const std::string& why) { return "{\"error\":\"" + why + "\"}"; };
  std::string error_type = "application/json";
  std::vector<std::function<void()>> stop_hooks;
  std::atomic<bool> stopping{false};
  std::atomic<bool> dying{false};
  std::string per_address_refusal;  // made once, on the control context

  mutable std::mutex mu;  // guards the two maps
  // Live connections per address: raised in on_accept, lowered in connection_gone, and the entry
  // is erased at zero.
  std::unordered_map<std::string, size_t> per_address;
  // Weak pointers, so being listed does not keep a connection alive. The raw pointer is the key
  // because a destructor can no longer obtain a shared one.
  std::unordered_map<Connection*, std::weak_ptr<Connection>> open;

  // Declared after what connections use, so handlers the context destroys
  // still find them.
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
  // Needs no lock: accept() runs on the first context's thread alone.
  size_t next_context = 0;
  // Accepting and stopping run on the first context.
  asio::io_context& control = *contexts[0];
  tcp::acceptor acceptor{control};
  asio::steady_timer retry_timer{control};
  asio::steady_timer grace_timer{control};

  void accept();
  void on_accept(const error_code& ec, tcp::socket socket);
  void begin_stop();
  void connection_gone(Connection* c, const std::string& remote);
  void finish();
};

// Apart from post_response and stopping, its members are used on the thread of its own context, so
// they need no lock. Each pending read, write or timer holds a shared_ptr to the connection. Once
// close() has cancelled them and no Responder holds it, the object is destroyed.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // The buffer's cap is a full header plus a full body plus 4096 spare bytes: limits of 8192 and
  // 4096 give 16384. parse_request uses the same sum and must change with it.
  Connection(HttpServer::Impl& impl, tcp::socket socket, std::string remote)
      : impl_(impl),
        socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        buffer_(impl.limits.max_header_bytes + impl.limits.max_body_bytes + 4096),
        remote_(std::move(remote)) {}
  ~Connection() { impl_.connection_gone(this, remote_); }

  void start() { next_request(); }
  asio::any_io_executor get_executor() { return socket_.get_executor(); }

  // On the connection's thread: the server is stopping.
  void on_stop() {
    // Connections in handling or writing are left to finish, and send() turns keep-alive off for
    // them. A draining one already ends by its own timer.
    if (state_ == State::idle || state_ == State::reading) close();
  }

  // From any thread.
  void post_response(HttpResponse r) {
    // Even a handler that answers at once goes through the queue, so send() does not run inside
    // on_request. The captured pointer keeps the connection alive until then.
    asio::post(socket_.get_executor(), [self = shared_from_this(), r = std::move(r)]() mutable { self->send(std::move(r)); });
  }

  bool stopping() const { return impl_.stopping.load(); }

 private:
  // The usual round is idle, reading, handling, writing, then idle again, or draining and closed
  // if the connection is not kept.
  enum class State { idle, reading, handling, writing, draining, closed };
  static constexpr size_t kIdleBuffer = 1024;

  void arm(std::chrono::milliseconds d) {
    timed_out_ = false;
    timer_.expires_after(d);
    // Cancelling cannot recall a wait that has already expired and is queued without an error. The
    // number catches it: a handler armed as 7 does nothing once the timer has been armed again as
    // 8.
    timer_.async_wait([self = shared_from_this(), gen = ++timer_gen_](const error_code& ec) {
      if (ec || gen != self->timer_gen_) return;  // re-armed or cancelled
      self->timed_out_ = true;
      error_code ignored;
      // In these states nothing can be said to the peer any more. While reading, the socket is
      // merely cancelled, so the pending read fails and read_failed can still answer 408.
      if (self->state_ == State::draining || self->state_ == State::writing || self->state_ == State::idle) {
        self->close();
      } else {
        self->socket_.cancel(ignored);
      }
    });
  }

  void next_request() {
    if (stopping()) return close();
    // A client may send its next request before it has the last answer. Those bytes are already in
    // the buffer and are parsed without another wait.
    if (buffer_.size() == 0) {
      // Nothing buffered: wait for the next bytes in a small buffer (what a
      // big request grew it to is given back). A plain read rather than a
      // wait for readiness, which would cost a system call each time.
      state_ = State::idle;
      if (buffer_.capacity() > kIdleBuffer) buffer_.shrink_to_fit();
      arm(impl_.limits.idle_timeout);
      socket_.async_read_some(buffer_.prepare(kIdleBuffer), [self = shared_from_this()](const error_code& ec, size_t n) {
        if (ec || self->state_ != State::idle) return self->close();
        self->buffer_.commit(n);
        self->read_header();
      });
      return;
    }
    read_header();
  }

  void read_header() {
    state_ = State::reading;
    // Cleared so that a header that fails to parse is not logged under the previous request's
    // method and path.
    method_.clear();
    path_.clear();
    parser_.emplace();
    limit(*parser_, impl_.limits);
    // Armed once for header and body together, so a slow body gets no second allowance.
    arm(impl_.limits.request_timeout);
    http::async_read_header(socket_, buffer_, *parser_, [self = shared_from_this()](const error_code& ec, size_t) {
      self->on_header(ec);
    });
  }

  void on_header(const error_code& ec) {
    if (ec) return read_failed(ec);
    const auto& h = parser_->get();
    // Copied before the checks, so a refused request is still logged by name.
    method_ = std::string(h.method_string());
    path_ = std::string(h.target().substr(0, h.target().find('?')));
    std::string why;
    if (int status = check_header(*parser_, impl_.limits, why)) return refuse(status, why);
    if (parser_->is_done()) return on_request();
    auto read_body = [self = shared_from_this()] {
      http::async_read(self->socket_, self->buffer_, *self->parser_,
                       [self](const error_code& e, size_t) { e ? self->read_failed(e) : self->on_request(); });
    };
    // By now the header has passed its checks, so a client that waits for permission is refused
    // before it sends a body. The text is static because the pending write keeps only a view of
    // it.
    if (beast::iequals(h[http::field::expect], "100-continue")) {
      static const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(socket_, asio::buffer(cont), [self = shared_from_this(), read_body](const error_code& e, size_t) {
        if (e) return self->close();
        read_body();
      });
      return;
    }
    read_body();
  }

  void read_failed(const error_code& ec) {
    // Tested before ec: the timer's cancel shows up as an aborted operation, which
    // status_of_read_error would turn into a silent close. 408 goes to a peer whose request had
    // begun.
    if (timed_out_) {
      if (parser_ && parser_->got_some()) return refuse(408, reason_for(408));
      return close();
    }
    int status = status_of_read_error(ec);
    if (status == 0) return close();
    refuse(status, status == 400 ? "bad request: " + ec.message() : reason_for(status));
  }

  // An answer of the layer's own; the connection closes after it.
  void refuse(int status, const std::string& why) {
    // After a failed request it is not known where the next one would start in the stream.
    keep_alive_ = false;
    if (method_.empty()) method_ = "-", path_ = "-";
    HttpResponse r;
    r.status = status;
    r.add("Content-Type", impl_.error_type);
    r.set_body(impl_.error_body(status, why));
    // The zero time makes send() log -1 instead of a duration counted from an earlier request.
    arrived_ = {};
    send(std::move(r));
  }

  void on_request();

  void send(HttpResponse r) {
    // A handler may answer long after the peer or the server closed the connection; that answer is
    // dropped.
    if (state_ == State::closed) return;
    state_ = State::writing;
    if (impl_.log) {
      double ms = arrived_ == Clock::time_point{} ? -1.0
                                                  : std::chrono::duration<double, std::milli>(Clock::now() - arrived_).count();
      impl_.log(method_, path_, r.status, ms);
    }
    // Looked up here because the stop may have come while the handler was working.
    if (stopping()) keep_alive_ = false;
    response_.emplace();
    Response& m = *response_;
    m.version(version_);
    m.result(static_cast<unsigned>(r.status));
    // insert keeps repeated names, such as several Set-Cookie fields. Content-Length is set
    // afterwards and replaces one the handler added.
    for (auto& [k, v] : r.headers) m.insert(k, v);
    uint64_t length = r.body ? r.body->size() : r.length;
    // A 304 says nothing of the body's length.
    if (r.status != 304) m.set(http::field::content_length, std::to_string(length));
    m.keep_alive(keep_alive_);
    // With head set, Content-Length still tells the full size, but the body value stays empty and
    // nothing follows the header.
    if (!r.head) {
      m.body().bytes = std::move(r.body);
      m.body().file = std::move(r.file);
      m.body().offset = m.body().bytes ? 0 : r.offset;
      m.body().length = length;
    }
    serializer_.emplace(m);
    write_some();
  }

  void write_some() {
    // Armed anew for each piece, so the limit is on a stalled write, not on the whole answer: a
    // large file may take longer as long as it keeps moving.
    arm(impl_.limits.request_timeout);
    http::async_write_some(socket_, *serializer_, [self = shared_from_this()](const error_code& ec, size_t) {
      if (ec) return self->close();
      if (!self->serializer_->is_done()) return self->write_some();
      // The serializer goes first, since it refers to the response.
      self->serializer_.reset();
      self->response_.reset();
      if (!self->keep_alive_) return self->drain();
      self->next_request();
    });
  }

  // Half-close and read what the peer still sends, briefly, so the answer
  // is not lost to a reset before the peer read it.
  void drain() {
    state_ = State::draining;
    parser_.reset();
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    // One allowance for the whole drain, as drain_more does not arm again: a request timeout of
    // 10000 gives 1000 ms, one of 400 gives 400.
    arm(std::min(impl_.limits.request_timeout, std::chrono::milliseconds(1000)));
    drain_more(0);
  }

  void drain_more(size_t drained) {
    // Past 1048576 bytes the connection closes even if time is left, so a peer that keeps sending
    // cannot hold it.
    if (drained > (1u << 20)) return close();
    buffer_.clear();
    socket_.async_read_some(buffer_.prepare(4096), [self = shared_from_this(), drained](const error_code& ec, size_t n) {
      if (ec) return self->close();
      self->drain_more(drained + n);
    });
  }

  void close() {
    if (state_ == State::closed) return;
    state_ = State::closed;
    error_code ignored;
    // Makes a timeout that is already queued do nothing. Closing the socket then fails the pending
    // operation, whose handler lets go of its reference.
    ++timer_gen_;
    timer_.cancel();
    socket_.close(ignored);
  }

  HttpServer::Impl& impl_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::string remote_;
  State state_ = State::idle;
  bool timed_out_ = false;
  uint64_t timer_gen_ = 0;
  bool keep_alive_ = true;
  unsigned version_ = 11;
  std::string method_, path_;
  Clock::time_point arrived_{};
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<Response> response_;
  std::optional<http::serializer<false, SliceBody>> serializer_;
};

// Shared by the copies of one Responder. If the last copy goes without an answer, the destructor
// sends a 500; otherwise the client would wait on, as no timer runs while a request is being
// handled. The exchange on answered lets exactly one answer through.
struct Responder::State {
  explicit State(std::shared_ptr<Connection> c) : conn(std::move(c)) {}
  ~State() {
    if (answered.exchange(true)) return;
    HttpResponse r;
    r.status = 500;
    r.add("Content-Type", "application/json");
    r.set_body("{\"status\":0,\"error\":\"internal error\"}");
    conn->post_response(std::move(r));
  }
  std::shared_ptr<Connection> conn;
  std::atomic<bool> answered{false};
};

void Responder::operator()(HttpResponse response) const {
  // An empty Responder and a second answer are ignored.
  if (!state_ || state_->answered.exchange(true)) return;
  state_->conn->post_response(std::move(response));
}

bool Responder::stopping() const { return state_ && state_->conn->stopping(); }

void Connection::on_request() {
  state_ = State::handling;
  // A timeout may already be queued when the cancel below runs; the new number keeps it from
  // touching a request that has arrived in full.
  ++timer_gen_;
  timer_.cancel();  // a handler may hold the answer as long as it needs
  http::request<http::string_body> msg = parser_->release();
  parser_.reset();
  version_ = msg.version();
  keep_alive_ = msg.keep_alive();
  arrived_ = Clock::now();
  HttpRequest req;
  fill_request(req, std::move(msg));
  req.remote = remote_;
  // This copy lives past the catch below, so a handler that throws still gets its client a 500. If
  // it had answered before it threw, the second answer is dropped.
  Responder respond(std::make_shared<Responder::State>(shared_from_this()));
  try {
    impl_.handler(std::move(req), respond);
  } catch (const std::exception&) {
    HttpResponse r;
    r.status = 500;
    r.add("Content-Type", impl_.error_type);
    r.set_body(impl_.error_body(500, "internal error"));
    respond(std::move(r));
  }
}

// Picks the context for the next socket in turn: with 4 contexts 0, 1, 2, 3, then 0 again. The
// completion itself runs on the first context, and one accept is pending at a time.
void HttpServer::Impl::accept() {
  asio::io_context& home = *contexts[next_context++ % contexts.size()];
  acceptor.async_accept(home, [this](const error_code& ec, tcp::socket s) { on_accept(ec, std::move(s)); });
}

void HttpServer::Impl::on_accept(const error_code& ec, tcp::socket socket) {
  // Returning without a new accept() ends the chain of accepts.
  if (stopping || !acceptor.is_open()) return;
  if (ec) {
    // Out of file descriptors, most likely: try again shortly rather than spin.
    retry_timer.expires_after(std::chrono::milliseconds(50));
    retry_timer.async_wait([this](const error_code& e) {
      if (!e) accept();
    });
    return;
  }
  error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  std::string remote = peer_address(socket);
  bool refused = false;
  {
    std::lock_guard<std::mutex> lock(mu);
    // The comparison and the increment share one lock, because connections on other threads lower
    // the same counts.
    size_t& n = per_address[remote];
    if (n >= limits.max_connections_per_address) {
      refused = true;
    } else {
      ++n;
    }
  }
  if (refused) {
    // Built at the first refusal and kept, so the error body must be set before the server runs.
    if (per_address_refusal.empty()) {
      std::string body = error_body(503, reason_for(503));
      per_address_refusal = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: " + error_type +
                            "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    // One small write that fits the socket's buffer; no state kept.
    socket.non_blocking(true, ignored);
    // The socket does not block, so a peer that reads nothing cannot hold up the accepting thread.
    socket.write_some(asio::buffer(per_address_refusal), ignored);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    if (log) log("-", "-", 503, -1.0);
  } else {
    auto c = std::make_shared<Connection>(*this, std::move(socket), remote);
    {
      std::lock_guard<std::mutex> lock(mu);
      open.emplace(c.get(), c);
    }
    // This runs on the first context, while the connection may belong to another, so its start is
    // posted there.
    asio::post(c->get_executor(), [c] { c->start(); });
  }
  accept();
}

void HttpServer::Impl::begin_stop() {
  if (stopping.exchange(true)) return;
  error_code ignored;
  acceptor.close(ignored);
  retry_timer.cancel();
  // The hooks run on the accepting thread before connections are told, and stopping is already
  // true for whatever they wake.
  for (auto& f : stop_hooks) f();
  // Strong references are collected under the lock and used after it. Dropping the last one under
  // the lock would run connection_gone, which takes the same mutex.
  std::vector<std::shared_ptr<Connection>> all;
  {
    std::lock_guard<std::mutex> lock(mu);
    for (auto& [p, w] : open) {
      if (auto c = w.lock()) all.push_back(std::move(c));
    }
  }
  for (auto& c : all) asio::post(c->get_executor(), [c] { c->on_stop(); });
  all.clear();
  grace_timer.expires_after(limits.shutdown_grace);
  grace_timer.async_wait([this](const error_code& e) {
    if (e) return;
    // When the grace time is up, the contexts return from run() with work still pending; the
    // connections left are destroyed later with their contexts.
    for (auto& c : contexts) c->stop();
  });
  // With no connection open, no connection_gone would follow to call finish(). Should both happen,
  // a second finish() changes nothing, and both run on the first context.
  bool none;
  {
    std::lock_guard<std::mutex> lock(mu);
    none = open.empty();
  }
  if (none) finish();
}

// Every connection is gone: the contexts may run out of work and return.
void HttpServer::Impl::finish() {
  // A pending grace wait would itself keep the first context running until it expired.
  grace_timer.cancel();
  work.clear();
}

void HttpServer::Impl::connection_gone(Connection* c, const std::string& remote) {
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(mu);
    open.erase(c);
    auto it = per_address.find(remote);
    if (it != per_address.end() && --it->second == 0) per_address.erase(it);
    last = open.empty();
  }
  // The last reference may be dropped on a worker thread, while the timer and the guards belong to
  // the first context, so finish() is posted there.
  if (last && stopping && !dying) asio::post(control, [this] { finish(); });
}

HttpServer::HttpServer(HttpLimits limits, size_t io_threads, HttpHandler handler)
    : impl_(std::make_unique<Impl>(limits, io_threads, std::move(handler))) {}

HttpServer::~HttpServer() = default;

// To be called before run(), like set_error_body and on_stop: the network threads read these
// members without a lock.
void HttpServer::set_access_log(AccessLog log) { impl_->log = std::move(log); }

void HttpServer::set_error_body(ErrorBody body, std::string content_type) {
  impl_->error_body = std::move(body);
  impl_->error_type = std::move(content_type);
}

void HttpServer::on_stop(std::function<void()> f) { impl_->stop_hooks.push_back(std::move(f)); }

// Returns the port actually bound, so port 0 yields the one the system chose, or -1 on failure. An
// address that is not numeric is resolved, and its first result is used.
int HttpServer::bind(const std::string& address, int port) {
  error_code ec;
  asio::ip::address a = asio::ip::make_address(address, ec);
  if (ec) {
    tcp::resolver r(impl_->control);
    auto found = r.resolve(address, "", ec);
    if (ec || found.empty()) return -1;
    a = found.begin()->endpoint().address();
  }
  tcp::endpoint ep(a, static_cast<unsigned short>(port));
  tcp::acceptor& acc = impl_->acceptor;
  acc.open(ep.protocol(), ec);
  if (ec) return -1;
  // No SO_REUSEPORT: a second server cannot share the port by accident.
  acc.set_option(tcp::acceptor::reuse_address(true), ec);
  acc.bind(ep, ec);
  if (!ec) acc.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error_code ignored;
    acc.close(ignored);
    return -1;
  }
  return acc.local_endpoint().port();
}

// Blocks until the server has stopped. The calling thread serves the first context, so 4 contexts
// start 3 more threads. Without a successful bind it returns false at once.
bool HttpServer::run() {
  Impl& m = *impl_;
  if (!m.acceptor.is_open()) return false;
  asio::post(m.control, [&m] { m.accept(); });
  std::vector<std::thread> threads;
  for (size_t i = 1; i < m.contexts.size(); ++i) threads.emplace_back([&m, i] { m.contexts[i]->run(); });
  m.contexts[0]->run();
  for (auto& t : threads) t.join();
  return true;
}

// Only posts the request and returns. The server object must stay alive until run() has come back.
void HttpServer::stop() {
  asio::post(impl_->control, [m = impl_.get()] { m->begin_stop(); });
}

// Runs the same limits and checks on bytes in memory. A status other than 0 means refused,
// complete means a whole request was read, and neither with an empty reason means more bytes are
// needed.
ParsedRequest parse_request(std::string_view bytes, const HttpLimits& limits) {
  ParsedRequest out;
  Parser p;
  limit(p, limits);
  // As the socket path does: the header first, checked, then the body.
  p.eager(false);
  error_code ec;
  size_t used = 0;
  bool checked = false;
  while (!ec && !p.is_done()) {
    size_t n = p.put(asio::buffer(bytes.data() + used, bytes.size() - used), ec);
    // put may take only part of the input: it stops after the header so that it can be checked,
    // and the next round offers the rest.
    used += n;
    if (!ec && p.is_header_done() && !checked) {
      checked = true;
      if ((out.status = check_header(p, limits, out.why))) return out;
      p.eager(true);
    }
    // No progress or no input left. With limits of 8192 and 4096, an unfinished request of 16384
    // bytes is reported as incomplete, while 16385 bytes end in 431.
    if (ec == http::error::need_more || (!ec && !p.is_done() && (n == 0 || used >= bytes.size()))) {
      // All there is was given: the request is not complete. A connection
      // would wait for more, up to what its buffer holds.
      if (bytes.size() <= limits.max_header_bytes + limits.max_body_bytes + 4096) return out;
      ec = http::error::buffer_overflow;
    }
  }
  if (ec) {
    out.status = status_of_read_error(ec);
    out.why = ec.message();
    return out;
  }
  out.complete = true;
  // Bytes past this count belong to a following request.
  out.consumed = used;
  fill_request(out.request, p.release());
  return out;
}

// Counts connections until they are destroyed, so a closed one whose Responder is still held is
// included.
size_t HttpServer::open_connections() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->open.size();
}

}  // namespace ludo_server
