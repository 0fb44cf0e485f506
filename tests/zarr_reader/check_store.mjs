// Acquires a 2-channel, 20-section 512 x 512 stack on the simulated
// microscope into an OME-Zarr store of Zarr version 3 (NGFF 0.5, sharded) and
// reads it with zarrita, a reader that is not ours: the metadata (axes as
// dimension names, the sharding codec, the OME attributes under "ome"), every
// chunk of every level through its shard, every pixel equal to the raw
// section file's sections and the second level their 2 x 2 averages. A stack
// cut short part way leaves, under the partial name, a store of exactly the
// sections the raw file kept. A store converted from version 2 to 3 and back
// is the store it was: the same attributes, array metadata and pixels.
import { spawnSync } from "node:child_process";
import * as fs from "node:fs";
import * as os from "node:os";
import * as path from "node:path";

// zarrita as this folder's package-lock.json pins it: tools/setup's test step
// installs it; a build tree without it installs it here once, and a machine
// that cannot is told so and fails.
const here = path.dirname(new URL(import.meta.url).pathname);
let zarr, FileSystemStore;
async function loadZarrita() {
    zarr = await import("zarrita");
    ({ FileSystemStore } = await import("@zarrita/storage"));
}
try {
    await loadZarrita();
} catch {
    const installed = spawnSync("npm", ["ci", "--no-audit", "--no-fund"], { cwd: here, encoding: "utf8" });
    try {
        if (installed.status !== 0) throw new Error(installed.error?.message ?? installed.stderr);
        await loadZarrita();
    } catch (err) {
        console.error(`zarrita is not installed and npm could not install it: ${err.message}\n` +
            `Install Node.js and npm (apt-get install nodejs npm), then: npm ci --prefix ${here}\n` +
            "(bash tools/setup test does both before the tests)");
        process.exit(1);
    }
}

const program = path.resolve(process.argv[2]);
// The simulated microscope's first-start set-up with a 512 x 512 frame: two
// PMTs, their control on AO3, a piezo focus drive on AO2.
const SETTINGS =
    "<KESTRAVASETTINGS><FASTFRAMEWIDTH>512</FASTFRAMEWIDTH><FASTFRAMEHEIGHT>512</FASTFRAMEHEIGHT>" +
    "<PHASESHIFT>-4.8e-05</PHASESHIFT><NUMPMTS>2</NUMPMTS><PMT><ENABLED0>T</ENABLED0><ENABLED1>T</ENABLED1>" +
    "<VOLTS0>30</VOLTS0><VOLTS1>30</VOLTS1><CONTROL0>3</CONTROL0><CONTROL1>3</CONTROL1></PMT>" +
    "<ZSTAGE><STAGETYPE>3</STAGETYPE><ENABLED>T</ENABLED><CONTROLPORT>3</CONTROLPORT>" +
    "<ZSCALEFACTOR>0.01</ZSCALEFACTOR></ZSTAGE></KESTRAVASETTINGS>";
const RAW_HEADER = 4828;
// Simulated seconds after which the board stops: about the 7th of the 20
// sections (the raw file says exactly how many were kept).
const STOP_PART_WAY = "19.5";

function check(condition, message) {
    if (!condition) throw new Error(message);
}

function run(folder, args, extraEnv = {}, expect = 0) {
    const env = { ...process.env, KESTRAVA_SETTINGS_DIR: path.join(folder, "settings"),
                  KESTRAVA_SIM_CLOCK: "virtual:1", ...extraEnv };
    delete env.KESTRAVA_SIM_PROFILE;
    const done = spawnSync(program, args, { cwd: folder, env, encoding: "utf8", timeout: 400000 });
    check(done.status === expect, `${args.join(" ")}: exit ${done.status} ${done.error ?? ""}\n${done.stderr}`);
    return done.stdout;
}

function acquire(folder, out, version, extraEnv = {}, expect = 0) {
    const stdout = run(folder, ["acquire", "--simulate", "--mode", "xyz", "--sections", "20", "--out", out,
                                "--zarr-version", String(version)], extraEnv, expect);
    return stdout.split("\n").filter((l) => l.startsWith("saved: ")).map((l) => l.slice("saved: ".length));
}

// The raw section file's sections: raw.at(channel, section) is one 512 x 512 plane.
function rawSections(folder) {
    const bytes = fs.readFileSync(path.join(folder, "settings", "kestrava.raw"));
    const [sections, channels, width, height] = [0, 4, 8, 12].map((at) => bytes.readInt32LE(at));
    const plane = width * height;
    const values = new Uint16Array(bytes.buffer.slice(bytes.byteOffset + RAW_HEADER,
                                                      bytes.byteOffset + RAW_HEADER + sections * channels * plane * 2));
    return { sections, channels, width, height,
             at: (c, s) => values.subarray((s * channels + c) * plane, (s * channels + c + 1) * plane) };
}

function twoByTwo(plane, width, height) {
    const w = width / 2, h = height / 2, out = new Uint16Array(w * h);
    for (let y = 0; y < h; ++y)
        for (let x = 0; x < w; ++x) {
            const at = 2 * y * width + 2 * x;
            out[y * w + x] = Math.floor((plane[at] + plane[at + 1] + plane[at + width] + plane[at + width + 1] + 2) / 4);
        }
    return out;
}

function equal(a, b) {
    if (a.length !== b.length) return false;
    for (let k = 0; k < a.length; ++k) if (a[k] !== b[k]) return false;
    return true;
}

async function openArray(store, level) {
    return zarr.open(zarr.root(new FileSystemStore(store)).resolve(String(level)), { kind: "array" });
}

async function checkVersion3Store(store, raw, name = path.basename(store)) {
    const group = await zarr.open(zarr.root(new FileSystemStore(store)), { kind: "group" });
    const ome = group.attrs.ome;
    check(ome && ome.version === "0.5", `ome attributes: ${JSON.stringify(ome)}`);
    const multiscale = ome.multiscales[0];
    check(multiscale.name === name, `named ${multiscale.name}, not ${name}`);
    check(JSON.stringify(multiscale.axes.map((a) => a.name)) === '["c","z","y","x"]', "axes");
    const meta = JSON.parse(fs.readFileSync(path.join(store, "0", "zarr.json"), "utf8"));
    check(JSON.stringify(meta.dimension_names) === '["c","z","y","x"]', `dimension_names ${meta.dimension_names}`);
    check(meta.codecs.length === 1 && meta.codecs[0].name === "sharding_indexed", "one sharding codec");
    const inner = meta.codecs[0].configuration;
    check(inner.index_location === "end" && inner.codecs.map((c) => c.name).join() === "bytes,blosc", "codecs");
    check(inner.codecs[1].configuration.cname === "zstd" && inner.codecs[1].configuration.shuffle === "shuffle",
          "blosc with zstd and byte shuffle");

    const level0 = await openArray(store, 0);
    check(JSON.stringify(level0.shape) === JSON.stringify([raw.channels, raw.sections, raw.height, raw.width]),
          `shape ${level0.shape} for ${raw.sections} sections`);
    check(level0.dtype === "uint16", level0.dtype);
    const level1 = await openArray(store, 1);
    for (let c = 0; c < raw.channels; ++c)
        for (let s = 0; s < raw.sections; ++s) {
            const chunk = await level0.getChunk([c, s, 0, 0]);
            check(equal(chunk.data, raw.at(c, s)), `channel ${c}, section ${s}: pixels differ from the raw file`);
            const half = await level1.getChunk([c, s, 0, 0]);
            check(equal(half.data, twoByTwo(raw.at(c, s), raw.width, raw.height)),
                  `channel ${c}, section ${s}: level 1 is not the 2 x 2 average`);
        }
    // Nothing beyond the sections kept: the shape ends there.
    const selection = await zarr.get(level0, [raw.channels - 1, raw.sections - 1, null, null]);
    check(equal(selection.data, raw.at(raw.channels - 1, raw.sections - 1)), "the last plane by selection");
}

// Two stores alike: attributes, each level's metadata and every chunk's values.
async function checkSameStore(a, b) {
    const text = (store, name) => JSON.parse(fs.readFileSync(path.join(store, name), "utf8"));
    check(JSON.stringify(text(a, ".zattrs")) === JSON.stringify(text(b, ".zattrs")), "the attributes differ");
    const levels = text(a, ".zattrs").multiscales[0].datasets.length;
    for (let level = 0; level < levels; ++level) {
        check(JSON.stringify(text(a, `${level}/.zarray`)) === JSON.stringify(text(b, `${level}/.zarray`)),
              `level ${level}: the array metadata differ`);
        const [x, y] = [await openArray(a, level), await openArray(b, level)];
        const all = await zarr.get(x), again = await zarr.get(y);
        check(equal(all.data, again.data), `level ${level}: pixels differ`);
    }
}

async function main() {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), "kestrava-zarrita-"));
    try {
        fs.mkdirSync(path.join(folder, "settings"));
        fs.writeFileSync(path.join(folder, "settings", "kestrava settings.xml"), SETTINGS);

        check(JSON.stringify(acquire(folder, "stack.ome.zarr", 3)) === '["stack.ome.zarr"]', "saved as asked");
        let raw = rawSections(folder);
        check(raw.sections === 20 && raw.channels === 2 && raw.width === 512, "the raw file's stack");
        await checkVersion3Store(path.join(folder, "stack.ome.zarr"), raw);

        const cut = acquire(folder, "cut.ome.zarr", 3, { KESTRAVA_SIM_STOP_AFTER: STOP_PART_WAY }, 1);
        check(JSON.stringify(cut) === '["cut.partial.ome.zarr"]', `cut short: ${cut}`);
        raw = rawSections(folder);
        check(raw.sections >= 3 && raw.sections < 20, `${raw.sections} sections kept`);
        await checkVersion3Store(path.join(folder, "cut.partial.ome.zarr"), raw);

        acquire(folder, "two.ome.zarr", 2);
        run(folder, ["convert", "two.ome.zarr", "three.ome.zarr", "--zarr-version", "3"]);
        run(folder, ["convert", "three.ome.zarr", "back.ome.zarr", "--zarr-version", "2"]);
        // A copy keeps its image's name.
        await checkVersion3Store(path.join(folder, "three.ome.zarr"), rawSections(folder), "two.ome.zarr");
        await checkSameStore(path.join(folder, "two.ome.zarr"), path.join(folder, "back.ome.zarr"));

        const leftovers = fs.readdirSync(folder, { recursive: true }).filter((n) => path.basename(n).startsWith(".~"));
        check(leftovers.length === 0, `hidden files left: ${leftovers}`);
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
    console.log("zarrita reads the version 3 stores as acquired, and the converted store is the one it came from");
}

main().catch((err) => {
    console.error(err.message);
    process.exit(1);
});
