"""Reference outputs of SigLIP's own processor and model, for the native engine's tests.

Run once on a development machine (never at build or run time):
    python3 -m venv /tmp/ref && /tmp/ref/bin/pip install torch==2.5.1 transformers==4.46.3 \
        sentencepiece pillow==11.3.0 numpy
    /tmp/ref/bin/python tools/meaning-reference/make_reference.py <model folder>
The model folder holds the hub's files of google/siglip-base-patch16-224. Pillow 11 is the
one whose resampling the app repeats (later versions may run its two passes the other way). Writes
tests/meaning/reference/reference.json (token ids, prepared-picture hashes and unit vectors)
and the small synthetic pictures it reads beside it.
"""
import base64
import hashlib
import json
import pathlib
import sys

import numpy as np
import torch
from PIL import Image
from transformers import AutoModel, AutoProcessor

ROOT = pathlib.Path(__file__).resolve().parents[2]
OUT = ROOT / "tests" / "meaning" / "reference"
EVAL = ROOT / "tests" / "meaning" / "eval"

TEXTS = [
    "login screen", "Login Screen", "credit card form", "CHART DASHBOARD", "pricing plans with three tiers",
    "a photo of a dog", "Frame 12", "settings — notifications & privacy!", "  spaced   out\ttext\nnew line  ",
    "Café ÜBER naïve façade", "ΟΔΟΣ Σ", "İstanbul", "東京の地図", "😀 emoji 🛒 cart", "a </s> b", "x<unk>y",
    "word\u2581mark", "empty state — no messages yet", "404 page not found", "onboarding: track your habits",
    "", "!!!", " " * 3, "snake_case and kebab-case and dot.case", "naïve résumé coöperate",
    " ".join(["supercalifragilistic"] * 40),
]

def unit_vector(values):
    return base64.b64encode(np.asarray(values, dtype="<f4").tobytes()).decode()

def synthetic_pictures():
    """Pictures that take the resize's other paths: up, not at all, thin, tiny."""
    made = []
    for name, (w, h) in {"tiny-7x5": (7, 5), "up-100x50": (100, 50), "exact-224": (224, 224), "tall-30x600": (30, 600)}.items():
        rng = np.random.default_rng(len(name) * 7919 + w * 31 + h)
        pixels = rng.integers(0, 256, size=(h, w, 3), dtype=np.uint8)
        # Smooth shapes over noise, so the picture is not only noise.
        yy, xx = np.mgrid[0:h, 0:w]
        pixels[..., 0] = np.where((xx + yy) % 17 < 8, pixels[..., 0], 200)
        path = OUT / f"{name}.png"
        Image.fromarray(pixels, "RGB").save(path)
        made.append(path)
    return made

def main(model_dir):
    OUT.mkdir(parents=True, exist_ok=True)
    torch.manual_seed(0)
    model = AutoModel.from_pretrained(model_dir).eval()
    processor = AutoProcessor.from_pretrained(model_dir)
    manifest = json.loads((EVAL / "manifest.json").read_text())
    screens = [EVAL / "screens" / entry["file"] for entry in manifest[::3]][:22]
    pictures = screens + synthetic_pictures()

    texts = []
    with torch.no_grad():
        for text in TEXTS:
            ids = processor(text=[text], padding="max_length", truncation=True, return_tensors="pt")["input_ids"]
            vector = model.get_text_features(input_ids=ids)
            vector = vector / vector.norm(dim=-1, keepdim=True)
            texts.append({"text": text, "ids": ids[0].tolist(), "vector": unit_vector(vector[0].numpy())})
        images = []
        for path in pictures:
            picture = Image.open(path).convert("RGB")
            resized = picture.resize((224, 224), resample=Image.BICUBIC, reducing_gap=None)
            pixel_values = processor(images=picture, return_tensors="pt")["pixel_values"]
            vector = model.get_image_features(pixel_values=pixel_values)
            vector = vector / vector.norm(dim=-1, keepdim=True)
            images.append({
                "file": str(path.relative_to(ROOT)),
                "size": [picture.width, picture.height],
                "prepared_sha256": hashlib.sha256(np.asarray(resized, dtype=np.uint8).tobytes()).hexdigest(),
                "vector": unit_vector(vector[0].numpy()),
            })
    reference = {
        "model": "google/siglip-base-patch16-224",
        "made_with": f"transformers {__import__('transformers').__version__}, torch {torch.__version__}",
        "texts": texts,
        "pictures": images,
    }
    (OUT / "reference.json").write_text(json.dumps(reference, indent=1, ensure_ascii=False) + "\n")
    print(f"{len(texts)} texts and {len(images)} pictures in {OUT / 'reference.json'}")

if __name__ == "__main__":
    main(sys.argv[1])
