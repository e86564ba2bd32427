<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.8" tiledversion="1.8.2" name="tiles" tilewidth="80" tileheight="80" tilecount="64" columns="8">
 <image source="tiles.png" width="640" height="640"/>
 <tile id="16">
  <properties>
   <property name="color" type="int" value="1"/>
  </properties>
 </tile>
 <tile id="17">
  <properties>
   <property name="color" type="int" value="2"/>
  </properties>
 </tile>
 <tile id="18">
  <properties>
   <property name="color" type="int" value="3"/>
  </properties>
 </tile>
 <tile id="19">
  <properties>
   <property name="color" type="int" value="4"/>
  </properties>
 </tile>
 <tile id="20">
  <properties>
   <property name="color" type="int" value="5"/>
  </properties>
 </tile>
 <tile id="21">
  <properties>
   <property name="color" type="int" value="6"/>
  </properties>
 </tile>
 <tile id="22">
  <properties>
   <property name="color" type="int" value="7"/>
  </properties>
 </tile>
 <tile id="23">
  <properties>
   <property name="color" type="int" value="17"/>
  </properties>
 </tile>
 <tile id="24">
  <properties>
   <property name="color" type="int" value="12"/>
  </properties>
 </tile>
 <tile id="25">
  <properties>
   <property name="color" type="int" value="25"/>
  </properties>
 </tile>
 <tile id="26">
  <properties>
   <property name="sleep" type="int" value="1"/>
  </properties>
 </tile>
 <tile id="27">
  <properties>
   <property name="sleep" type="int" value="2"/>
  </properties>
 </tile>
 <tile id="28">
  <properties>
   <property name="sleep" type="int" value="3"/>
  </properties>
 </tile>
 <tile id="29">
  <properties>
   <property name="sleep" type="int" value="4"/>
  </properties>
 </tile>
 <tile id="30">
  <properties>
   <property name="sleep" type="int" value="5"/>
  </properties>
 </tile>
 <tile id="31">
  <properties>
   <property name="sleep" type="int" value="6"/>
  </properties>
 </tile>
 <tile id="32">
  <properties>
   <property name="start" type="int" value="1"/>
  </properties>
 </tile>
 <tile id="33">
  <properties>
   <property name="end" type="int" value="1"/>
  </properties>
 </tile>
 <tile id="34">
  <properties>
   <property name="fruitEnd" type="int" value="1"/>
  </properties>
 </tile>
 <tile id="35">
  <properties>
   <property name="begin" type="int" value="1"/>
  </properties>
 </tile>
</tileset>
