// Drives one camera with an independent ONVIF client, the npm package "onvif":
// connects, reads the device information and asks for a reboot.
//
//   BREVIK_PASSWORD=PW NODE_PATH=DIR/node_modules node onvif_npm_client.js HOST PORT USER wsse|digest
//
// Prints one JSON object: {"info": {...}, "reboot": "..."} and exits 0, or {"error": "..."}
// and exits 1; 3 when the package is not there or not the pinned version.
'use strict';

const kVersion = '0.8.3';

function finish(code, result) {
    process.stdout.write(JSON.stringify(result) + '\n');
    process.exit(code);
}

let onvif;
try {
    const version = require('onvif/package.json').version;
    if (version !== kVersion)
        finish(3, {error: `the npm package onvif is ${version}, not ${kVersion}: run scripts/install-deps.sh`});
    onvif = require('onvif');
} catch (e) {
    finish(3, {error: `the npm package onvif ${kVersion} is not installed (${e.code || e.message}): run scripts/install-deps.sh`});
}

const [host, port, user, kind] = process.argv.slice(2);
if (!host || !port || !user || (kind !== 'wsse' && kind !== 'digest'))
    finish(2, {error: 'usage: onvif_npm_client.js HOST PORT USER wsse|digest'});

const cam = new onvif.Cam({
    hostname: host,
    port: Number(port),
    username: user,
    password: process.env.BREVIK_PASSWORD || '',
    timeout: 20000,
    // Without the UsernameToken the camera's 401 is the only way in: HTTP Digest.
    useWSSecurity: kind === 'wsse',
    autoconnect: false,
});

const failed = (step, err) => finish(1, {error: `${step}: ${err.message || err}`});

cam.connect((err) => {
    if (err)
        return failed('connect', err);
    // This client sends SystemReboot, a device-service operation, to the DeviceIO service's
    // address; a camera that offers no DeviceIO service takes it at its device service.
    if (cam.uri && !cam.uri.deviceIO)
        cam.uri.deviceIO = cam.uri.device;
    cam.getDeviceInformation((err, info) => {
        if (err)
            return failed('GetDeviceInformation', err);
        // The client reads numbers out of texts ("1.2" becomes 1.2): texts again.
        const text = (v) => (v === undefined ? null : String(v));
        const fields = {
            manufacturer: text(info.manufacturer),
            model: text(info.model),
            firmware: text(info.firmwareVersion),
            serial: text(info.serialNumber),
            hardwareId: text(info.hardwareId),
        };
        cam.systemReboot((err, message) => {
            if (err)
                return failed('SystemReboot', err);
            finish(0, {info: fields, reboot: text(message)});
        });
    });
});
