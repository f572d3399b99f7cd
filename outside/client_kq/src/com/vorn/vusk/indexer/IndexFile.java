package com.vorn.vusk.indexer;

import com.vorn.vusk.IVUSKQualityDescriptor;
import com.vorn.vusk.Integer128;
import com.vorn.vusk.Rate;
import com.vorn.vusk.UMID;
import com.vorn.vusk.VUSKAudioQualityDescriptor;
import com.vorn.vusk.VUSKChannel;
import com.vorn.vusk.VUSKDataSource;
import com.vorn.vusk.VUSKID;
import com.vorn.vusk.VUSKMediaClipOptimizations;
import com.vorn.vusk.VUSKQID;
import com.vorn.vusk.VUSKStorageDescriptor;
import com.vorn.vusk.VUSKVideoQualityDescriptor;
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import net.jini.id.Uuid;

/**
 * What an indexer serves, read from a UTF-8 text file of tab-separated lines ('#' starts a comment):
 *
 * <pre>
 * storage  mediaTypes  root|-  description
 * video    qid  rate  sourceWidth  sourceHeight  sampledWidth  sampledHeight  compression  topness  imageFormat  compressionId  flags
 * audio    qid  rate  bitDepth  waveFormat  videoRate  flags
 * source   channel  mediaType  qid  name  offset  start  duration  clipSize  createMillis  mediaStart  umid|-  flags  owner|-
 * </pre>
 *
 * Identifiers are written 8-4-4-4-12 in hexadecimal, rates as "numerator/denominator". A line that
 * does not parse makes the whole file unreadable, so a half-written index never replaces a whole one.
 */
final class IndexFile {
    final List<VUSKStorageDescriptor> storages = new ArrayList<>();
    final Map<VUSKQID, IVUSKQualityDescriptor> qualities = new LinkedHashMap<>();
    final Map<VUSKChannel, List<VUSKDataSource>> channels = new LinkedHashMap<>();
    /** Each channel's lines as read, to tell which channels a new version changed. */
    final Map<VUSKChannel, List<String>> channelLines = new LinkedHashMap<>();

    static IndexFile read(Path path) throws IOException {
        IndexFile index = new IndexFile();
        int number = 0;
        for (String line : Files.readAllLines(path, StandardCharsets.UTF_8)) {
            ++number;
            if (line.isBlank() || line.startsWith("#"))
                continue;
            try {
                index.parse(line);
            } catch (RuntimeException e) {
                throw new IOException(path + ":" + number + ": " + e.getMessage(), e);
            }
        }
        return index;
    }

    private void parse(String line) {
        String[] f = line.split("\t", -1);
        switch (f[0]) {
        case "storage":
            need(f, 4);
            storages.add(new VUSKStorageDescriptor(Integer.parseInt(f[1]), f[2].equals("-") ? null : new File(f[2]), f[3]));
            break;
        case "video": {
            need(f, 12);
            VUSKQID qid = new VUSKQID(uuid(f[1]));
            qualities.put(qid, new VUSKVideoQualityDescriptor(qid, rate(f[2]), Integer.parseInt(f[3]),
                    Integer.parseInt(f[4]), Integer.parseInt(f[5]), Integer.parseInt(f[6]),
                    Double.parseDouble(f[7]), Integer.parseInt(f[8]), uuid(f[9]), Integer.parseInt(f[10]),
                    Integer.parseInt(f[11])));
            break;
        }
        case "audio": {
            need(f, 7);
            VUSKQID qid = new VUSKQID(uuid(f[1]));
            qualities.put(qid, new VUSKAudioQualityDescriptor(qid, rate(f[2]), Integer.parseInt(f[3]),
                    Integer.parseInt(f[4]), rate(f[5]), Integer.parseInt(f[6])));
            break;
        }
        case "source": {
            need(f, 14);
            VUSKChannel channel = new VUSKChannel(Integer.parseInt(f[2]), new VUSKID(uuid(f[1])));
            UMID umid = f[11].equals("-") ? null : umidOf(uuid(f[11]));
            VUSKDataSource source = new VUSKDataSource(Integer.parseInt(f[2]), f[4], new VUSKQID(uuid(f[3])),
                    Long.parseLong(f[5]), Long.parseLong(f[6]), Long.parseLong(f[7]), Long.parseLong(f[8]),
                    Long.parseLong(f[9]), new VUSKMediaClipOptimizations(Integer.parseInt(f[10])), umid,
                    Integer.parseInt(f[12]), f[13].equals("-") ? null : f[13]);
            channels.computeIfAbsent(channel, c -> new ArrayList<>()).add(source);
            channelLines.computeIfAbsent(channel, c -> new ArrayList<>()).add(line);
            break;
        }
        default:
            throw new IllegalArgumentException("unknown line kind " + f[0]);
        }
    }

    private static void need(String[] fields, int count) {
        if (fields.length != count)
            throw new IllegalArgumentException(fields[0] + " needs " + count + " fields, has " + fields.length);
    }

    static Uuid uuid(String text) {
        String hex = text.replace("-", "");
        if (hex.length() != 32 || text.length() != 36)
            throw new IllegalArgumentException("bad identifier " + text);
        return new Uuid(Long.parseUnsignedLong(hex.substring(0, 16), 16),
                Long.parseUnsignedLong(hex.substring(16), 16));
    }

    private static UMID umidOf(Uuid id) {
        return new UMID(new Integer128(id.getMostSignificantBits(), id.getLeastSignificantBits()));
    }

    private static Rate rate(String text) {
        int slash = text.indexOf('/');
        if (slash < 0)
            return new Rate(Integer.parseInt(text), 1);
        return new Rate(Integer.parseInt(text.substring(0, slash)), Integer.parseInt(text.substring(slash + 1)));
    }
}
