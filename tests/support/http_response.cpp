/*
 * Renders a scripted reply as the bytes of an HTTP/1.1 head, and builds the 400 reply for
 * unreadable requests. The body is left to the caller, who may send it later or in part.
 */
#include "http_response.h"

namespace http_response {
namespace {

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
  }
}

}  // namespace

QByteArray head(const ScriptedReply& reply, bool closeConnection) {
  QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                    reasonPhrase(reply.status) + "\r\n";
  for (const QByteArray& header : reply.extraHeaders) head += header + "\r\n";
  // An unset contentType leaves the header out, which differs from sending an empty one.
  if (reply.contentType) {
    head += "Content-Type: " + *reply.contentType + "\r\n";
  }
  // Counts the whole body even if the caller sends less, so that the client can notice a cut one.
  head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
  if (closeConnection) {
    head += "Connection: close\r\n";
  }
  // The empty line ends the head.
  return head + "\r\n";
}

ScriptedReply badRequest(const QByteArray& reason) {
  ScriptedReply reply;
  reply.status = 400;
  reply.contentType = "text/plain; charset=utf-8";
  reply.body = reason;
  return reply;
}

}  // namespace http_response
