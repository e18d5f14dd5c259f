// Loads a track on a renderer as a casting app does: SetAVTransportURI with its DIDL-Lite, then Play.
// Usage: node load.js DESCRIPTION_URL TRACK_URL CONTENT_TYPE; prints "loaded", or the error and exits 1.
const MediaRendererClient = require("upnp-mediarenderer-client");

const [location, track, contentType] = process.argv.slice(2);
const client = new MediaRendererClient(location);
client.load(track, { autoplay: true, contentType, metadata: { title: "Cast", type: "audio" } }, (error) => {
  if (error) {
    console.log(`${error.code || ""} ${error.message}`.trim());
    process.exit(1);
  }
  console.log("loaded");
  process.exit(0);
});
