#pragma once

namespace airplay {

// The HTTP and RTSP statuses that this system sends or acts on.
using HTTPStatus = int;
enum : HTTPStatus {
  kHTTPStatus_OK = 200,
  kHTTPStatus_BadRequest = 400,
  kHTTPStatus_Unauthorized = 401,
  kHTTPStatus_Forbidden = 403,
  kHTTPStatus_NotFound = 404,
  kHTTPStatus_MethodNotAllowed = 405,
  kHTTPStatus_NotAcceptable = 406,
  kHTTPStatus_Conflict = 409,
  kHTTPStatus_PreconditionFailed = 412,
  kHTTPStatus_UnsupportedMediaType = 415,
  kHTTPStatus_UnprocessableEntity = 422,
  kHTTPStatus_ParameterNotUnderstood = 451,
  kHTTPStatus_NotEnoughBandwidth = 453,
  kHTTPStatus_SessionNotFound = 454,
  kHTTPStatus_MethodNotValidInThisState = 455,
  kHTTPStatus_HeaderFieldNotValid = 456,
  kHTTPStatus_InvalidRange = 457,
  kHTTPStatus_UnsupportedTransport = 461,
  kHTTPStatus_KeyManagementError = 466,
  kHTTPStatus_ConnectionAuthorizationRequired = 470,
  kHTTPStatus_InternalServerError = 500,
  kHTTPStatus_NotImplemented = 501,
  kHTTPStatus_ServiceUnavailable = 503,
  kHTTPStatus_NetworkAuthenticationRequired = 511,
};

constexpr bool IsHTTPStatusSuccess(HTTPStatus status) { return status >= 200 && status <= 299; }

}  // namespace airplay
